#include "package/jc_decompress.h"

#include <stddef.h>
#include <string.h>

#include "base/bytes.h"

namespace {

// Eight bits of a gamma code, taken as four (value bit, continue bit) pairs: the low four bits hold
// the value bits up to and including the first pair whose continue bit is 0, right-aligned; the
// next three bits say how many pairs that is (1 to 4), or 0 when all four continue.
struct GammaTable {
    uint8_t entries[256];
};

constexpr GammaTable MakeGammaTable() {
    GammaTable table = {};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t value = 0;
        uint32_t pairs = 0;
        for (uint32_t pair = 0; pair < 4; ++pair) {
            value = value << 1 | (byte >> (7 - 2 * pair) & 1);
            if (!(byte >> (6 - 2 * pair) & 1)) {
                pairs = pair + 1;
                break;
            }
        }
        table.entries[byte] = (uint8_t)(pairs << 4 | value);
    }
    return table;
}

constexpr GammaTable kGammaTable = MakeGammaTable();

// The code stream, most significant bit of each 32-bit little-endian word first, seen through a
// 64-bit window: the next unread bit is bit 63 and the bits below the valid ones are 0. Refill()
// tops the window up a whole word at a time, so that afterwards at least 33 bits are ready as long
// as the block has words left; every read of up to 32 bits that follows a Refill() is therefore a
// shift. Words are only read inside the block. Once the block is used up the window yields 0 bits
// and `available` goes below 0: the decoder checks that before it acts on what it read.
struct BitWindow {
    uint64_t bits;
    int available;
    const uint8_t* next;
    const uint8_t* end;

    void Refill() {
        if (available <= 32 && end - next >= 4) {
            bits |= (uint64_t)LoadLe32(next) << (32 - available);
            next += 4;
            available += 32;
        }
    }

    // 1 to 32 bits.
    uint32_t Take(uint32_t count) {
        const uint32_t value = (uint32_t)(bits >> (64 - count));
        bits <<= count;
        available -= (int)count;
        return value;
    }

    bool Overrun() const { return available < 0; }

    // Eight bits at a time through the table. A value with more than 31 bits below its leading 1
    // cannot be a length or a distance: 0 is returned, which no caller accepts.
    uint32_t TakeGamma() {
        uint64_t value = 1;
        for (;;) {
            Refill();
            const uint32_t entry = kGammaTable.entries[bits >> 56];
            const uint32_t pairs = entry >> 4;
            if (pairs != 0) {
                value = value << pairs | (entry & 0xF);
                Take(2 * pairs);
                return value >> 32 ? 0 : (uint32_t)value;
            }
            value = value << 4 | entry;
            Take(8);
            if (value >> 32) return 0;
        }
    }
};

uint32_t MixChecksumWord(uint32_t sum, uint32_t word) {
    sum += word;
    return sum ^ ((word << 1 | word >> 31) + 1);
}

// Appends `length` bytes from `distance` back, as if byte by byte front to back. Where the output
// has room for it, whole 8- or 16-byte pieces are copied, which may write up to 15 bytes past the
// match: those bytes are still to be decoded and get overwritten. A distance below 8 repeats a
// pattern shorter than a piece, which is copied from a whole multiple of the pattern back.
inline void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length, uint32_t roomAfter) {
    const uint8_t* from = to - distance;
    if (distance >= 16 && roomAfter >= 15) {
        for (uint32_t copied = 0; copied < length; copied += 16) memcpy(to + copied, from + copied, 16);
    } else if (distance >= 8 && roomAfter >= 7) {
        for (uint32_t copied = 0; copied < length; copied += 8) memcpy(to + copied, from + copied, 8);
    } else if (distance == 1) {
        memset(to, *from, length);
    } else if (roomAfter >= 7) {
        // A pattern of 2 to 7 bytes repeats every multiple of its length too: once one multiple of
        // 8 or more is written byte by byte, the rest goes in 8-byte pieces from that far back.
        const uint32_t step = distance * ((7 + distance) / distance);
        uint32_t copied = 0;
        for (; copied < step && copied < length; ++copied) to[copied] = from[copied];
        for (; copied < length; copied += 8) memcpy(to + copied, to + copied - step, 8);
    } else {
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// A match that reaches before the start of the buffer is too far for the window when it stays
// within the output decoded so far, and malformed otherwise.
BlockStep Unreachable(const JcStream& stream, uint32_t distance, uint32_t written) {
    return distance != 0 && distance - written <= stream.before ? BlockStep::TooFar : BlockStep::Malformed;
}

}  // namespace

// Decodes codes until the end code, the end of the room or of the input at hand. Every code is
// checked against the block and the buffer before it acts; output stops at the unpacked size.
BlockStep JcDecodeSome(JcStream& stream, uint8_t* out, uint32_t capacity) {
    BitWindow in = {stream.bits, stream.available, stream.next, stream.end};
    uint32_t written = stream.written;
    uint32_t lastDistance = stream.lastDistance;
    uint32_t distanceWidth = stream.distanceWidth;
    uint32_t literalWidth = stream.literalWidth;
    uint32_t literalBase = stream.literalBase;
    uint32_t matchDistance = stream.matchDistance;
    uint32_t matchLeft = stream.matchLeft;
    bool runDue = stream.runDue;
    // Where output stops: the end of the buffer, or the unpacked size when that comes first.
    const uint32_t toTheEnd = stream.unpackedSize - stream.before;
    const bool lastRoom = toTheEnd <= capacity;
    const uint32_t outEnd = lastRoom ? toTheEnd : capacity;
    const ptrdiff_t inputMargin = stream.inputEnds ? 0 : kJcLargestCode;
    // A stream that breaks off the loop without naming another step is malformed.
    BlockStep step = BlockStep::Malformed;
    for (;;) {
        if (written == outEnd && !lastRoom) {
            step = BlockStep::NeedRoom;
            break;
        }
        uint32_t distance;
        uint32_t length;
        if (matchLeft != 0) {
            distance = matchDistance;
            length = matchLeft;
            matchLeft = 0;
        } else {
            if (in.end - in.next < inputMargin) {
                step = BlockStep::NeedInput;
                break;
            }
            in.Refill();
            if (runDue) {
                // 256 raw bytes, then the bit that says whether another run follows.
                if (outEnd - written < 256) {
                    if (!lastRoom) step = BlockStep::NeedRoom;
                    break;
                }
                // Four bytes per refill: the window holds at least 33 bits after one.
                for (int i = 0; i < 64; ++i) {
                    in.Refill();
                    const uint32_t four = in.Take(32);
                    out[written] = (uint8_t)(four >> 24);
                    out[written + 1] = (uint8_t)(four >> 16);
                    out[written + 2] = (uint8_t)(four >> 8);
                    out[written + 3] = (uint8_t)four;
                    written += 4;
                }
                in.Refill();
                runDue = in.Take(1) != 0;
                if (in.Overrun()) break;
                continue;
            }
            const uint32_t prefix = (uint32_t)(in.bits >> 61);
            if (prefix >= 4) {
                // A literal: 1 and literalWidth bits, all within the refilled window.
                if (literalWidth == 0) break;
                in.bits <<= 1;
                const uint32_t value = in.Take(literalWidth);
                --in.available;
                if (in.Overrun() || written == outEnd) break;
                out[written++] = (uint8_t)(value + literalBase);
                continue;
            }
            if (prefix >= 2) {
                in.Take(2);
                const uint32_t selector = in.TakeGamma();
                if (selector == 2) {
                    distance = lastDistance;
                    length = in.TakeGamma();
                } else {
                    in.Refill();
                    const uint32_t low = in.Take(distanceWidth);
                    length = in.TakeGamma();
                    const uint32_t high = selector - 3;
                    const uint32_t bonus = JcLengthBonus(high << distanceWidth | low);
                    if (in.Overrun() || selector == 0 || length == 0 || high > 0xFFFFFFFFu >> distanceWidth ||
                        length > 0xFFFFFFFFu - bonus) {
                        break;
                    }
                    distance = high << distanceWidth | low;
                    length += bonus;
                    lastDistance = distance;
                }
            } else if (prefix == 0) {
                // 000, seven distance bits and two length bits: twelve bits, within the window.
                const uint32_t code = in.Take(12);
                distance = code >> 2 & 0x7F;
                const uint32_t lengthCode = code & 3;
                if (in.Overrun()) break;
                if (distance == 0) {
                    if (lengthCode == 0) {
                        if (lastRoom && written == outEnd) step = BlockStep::Done;
                        break;
                    }
                    distanceWidth = in.Take(lengthCode + 3);
                    if (in.Overrun() || distanceWidth == 0 || distanceWidth > 31) break;
                    continue;
                }
                length = lengthCode + 2;
                lastDistance = distance;
            } else {
                const uint32_t value = in.Take(7) & 0xF;
                if (value == 0) {
                    if (in.Take(1)) {
                        runDue = true;
                    } else {
                        literalWidth = 7 + in.Take(1);
                        literalBase = literalWidth == 7 ? in.Take(8) : 0;
                    }
                    if (in.Overrun()) break;
                    continue;
                }
                // The byte 0, or a one-byte copy from a recent position that leaves the last
                // distance alone.
                distance = value - 1;
                if (in.Overrun() || written == outEnd) break;
                if (distance > written) {
                    step = Unreachable(stream, distance, written);
                    break;
                }
                out[written] = distance == 0 ? 0 : out[written - distance];
                ++written;
                continue;
            }
            if (in.Overrun() || length == 0) break;
        }
        if (distance == 0 || distance > written) {
            step = Unreachable(stream, distance, written);
            break;
        }
        // A match longer than the room left is copied in part; the rest waits for more room.
        if (length > outEnd - written) {
            if (lastRoom) break;
            matchDistance = distance;
            matchLeft = length - (outEnd - written);
            length = outEnd - written;
        }
        CopyMatch(out + written, distance, length, capacity - written - length);
        written += length;
    }
    stream.bits = in.bits;
    stream.available = in.available;
    stream.next = in.next;
    stream.written = written;
    stream.lastDistance = lastDistance;
    stream.distanceWidth = distanceWidth;
    stream.literalWidth = literalWidth;
    stream.literalBase = literalBase;
    stream.matchDistance = matchDistance;
    stream.matchLeft = matchLeft;
    stream.runDue = runDue;
    return step;
}

bool JcStart(JcStream& stream, const uint8_t* block, uint32_t length, bool inputEnds) {
    if (!block || length < kJcHeaderSize || block[0] != 'J' || block[1] != 'C') return false;
    stream = {};
    stream.next = block + kJcHeaderSize;
    stream.end = block + length;
    stream.inputEnds = inputEnds;
    stream.unpackedSize = LoadLe32(block + 2);
    stream.checksum = LoadLe32(block + 6);
    stream.lastDistance = 1;
    stream.distanceWidth = 8;
    return stream.unpackedSize != 0;
}

uint32_t JcDecompress(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity) {
    JcStream stream;
    if (!destination || !JcStart(stream, block, blockLength, true) || stream.unpackedSize > capacity) return 0;
    if (JcDecodeSome(stream, destination, capacity) != BlockStep::Done) return 0;
    if (stream.checksum != 0 && JcChecksum(destination, stream.unpackedSize) != stream.checksum) return 0;
    return stream.unpackedSize;
}

uint32_t JcChecksumPiece(uint32_t sum, const uint8_t* data, uint32_t length, bool last) {
    uint32_t position = 0;
    for (; length - position >= 4; position += 4) sum = MixChecksumWord(sum, LoadLe32(data + position));
    // A tail of 1 to 3 bytes is covered by the last four bytes, overlapping the word before.
    if (last && position < length) sum = MixChecksumWord(sum, LoadLe32(data + length - 4));
    return sum;
}

uint32_t JcChecksum(const uint8_t* data, uint32_t size) { return size < 4 ? 0 : JcChecksumPiece(0, data, size, true); }
