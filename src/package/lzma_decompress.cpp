#include "package/lzma_decompress.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "base/bytes.h"

namespace {

// Where each group of probabilities lies in LzmaStream::probabilities.
enum : uint32_t {
    kIsMatch = 0,                  // by state and position state
    kIsRep = kIsMatch + (12 << 4),  // by state, as the three below
    kIsRepG0 = kIsRep + 12,
    kIsRepG1 = kIsRepG0 + 12,
    kIsRepG2 = kIsRepG1 + 12,
    kIsRep0Long = kIsRepG2 + 12,      // by state and position state
    kSlot = kIsRep0Long + (12 << 4),  // a 6-bit tree for each of four length states
    kSpecial = kSlot + (4 << 6),      // reverse trees of the distances of slots 4 to 13
    kAlign = kSpecial + 114,          // the low four bits of far distances
    kMatchLength = kAlign + 16,
    kRepLength = kMatchLength + 514,
    kLiteral = kRepLength + 514,  // 0x300 for each literal context
};
static_assert(kLiteral == kLzmaFixedProbabilities, "the table layout");

// A length coder: two choice bits, a 3-bit tree for each position state for lengths 2 to 9, one
// for 10 to 17, and an 8-bit tree for 18 to 273.
const uint32_t kLowLengths = 2;
const uint32_t kMiddleLengths = kLowLengths + (16 << 3);
const uint32_t kHighLengths = kMiddleLengths + (16 << 3);

const uint32_t kProbabilityOne = 1u << 11;

// The range coder, on copies of the stream's fields for the length of a call. Reading past the
// block yields zero bytes and marks the symbol void.
struct RangeCoder {
    uint32_t range;
    uint32_t code;
    const uint8_t* next;
    const uint8_t* end;
    bool overrun;

    void Normalize() {
        if (range >= 1u << 24) return;
        range <<= 8;
        code <<= 8;
        if (next < end)
            code |= *next++;
        else
            overrun = true;
    }

    uint32_t Bit(uint16_t& probability) {
        Normalize();
        const uint32_t bound = (range >> 11) * probability;
        if (code < bound) {
            range = bound;
            probability = (uint16_t)(probability + ((kProbabilityOne - probability) >> 5));
            return 0;
        }
        range -= bound;
        code -= bound;
        probability = (uint16_t)(probability - (probability >> 5));
        return 1;
    }

    // Most significant bit first; node 1 is the root.
    uint32_t Tree(uint16_t* probabilities, uint32_t bits) {
        uint32_t node = 1;
        for (uint32_t i = 0; i < bits; ++i) node = node << 1 | Bit(probabilities[node]);
        return node - (1u << bits);
    }

    // Least significant bit first.
    uint32_t ReverseTree(uint16_t* probabilities, uint32_t bits) {
        uint32_t node = 1, value = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            const uint32_t bit = Bit(probabilities[node]);
            node = node << 1 | bit;
            value |= bit << i;
        }
        return value;
    }

    // Bits of even odds, without probabilities.
    uint32_t Direct(uint32_t bits) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < bits; ++i) {
            Normalize();
            range >>= 1;
            const uint32_t bit = code >= range;
            if (bit) code -= range;
            value = value << 1 | bit;
        }
        return value;
    }

    uint32_t Length(uint16_t* coder, uint32_t positionState) {
        if (!Bit(coder[0])) return 2 + Tree(coder + kLowLengths + (positionState << 3), 3);
        if (!Bit(coder[1])) return 10 + Tree(coder + kMiddleLengths + (positionState << 3), 3);
        return 18 + Tree(coder + kHighLengths, 8);
    }

    // A distance minus one; all ones is the end marker.
    uint32_t Distance(uint16_t* probabilities, uint32_t length) {
        const uint32_t lengthState = length < 5 ? length - 2 : 3;
        const uint32_t slot = Tree(probabilities + kSlot + (lengthState << 6), 6);
        if (slot < 4) return slot;
        const uint32_t directBits = (slot >> 1) - 1;
        const uint32_t distance = (2 | (slot & 1)) << directBits;
        if (slot < 14) return distance + ReverseTree(probabilities + kSpecial + distance - slot - 1, directBits);
        return distance + (Direct(directBits - 4) << 4) + ReverseTree(probabilities + kAlign, 4);
    }
};

uint32_t AfterLiteral(uint32_t state) { return state < 4 ? 0 : state < 10 ? state - 3 : state - 6; }

// Opcode operands whose high byte is 00 or FF are targets within 16 MB: those the filter converts.
bool NearHighByte(uint8_t byte) { return byte == 0 || byte == 0xFF; }

}  // namespace

bool LzmaStart(LzmaStream& stream, const uint8_t* block, uint32_t length, bool inputEnds) {
    if (!block || length < kLzmaHeaderSize + 5 || block[0] != 'L' || block[1] != 'Z') return false;
    uint32_t properties = block[11];
    stream.unpackedSize = LoadLe32(block + 2);
    stream.checksum = LoadLe32(block + 6);
    stream.filter = block[10];
    stream.literalContextBits = (uint8_t)(properties % 9);
    properties /= 9;
    stream.literalPositionBits = (uint8_t)(properties % 5);
    stream.positionBits = (uint8_t)(properties / 5);
    stream.dictionarySize = LoadLe32(block + 12);
    if (stream.unpackedSize == 0 || stream.filter > kLzmaX86Filter || stream.positionBits > 4 ||
        stream.literalContextBits + stream.literalPositionBits > kLzmaLargestLiteralBits ||
        stream.dictionarySize > kLzmaLargestDictionary || block[kLzmaHeaderSize] != 0)
        return false;
    stream.next = block + kLzmaHeaderSize + 5;
    stream.end = block + length;
    stream.inputEnds = inputEnds;
    stream.overrun = false;
    stream.range = 0xFFFFFFFFu;
    stream.code = (uint32_t)block[kLzmaHeaderSize + 1] << 24 | (uint32_t)block[kLzmaHeaderSize + 2] << 16 |
                  (uint32_t)block[kLzmaHeaderSize + 3] << 8 | block[kLzmaHeaderSize + 4];
    stream.before = 0;
    stream.written = 0;
    stream.state = 0;
    for (uint32_t& distance : stream.distances) distance = 0;
    stream.matchLeft = 0;
    stream.lastByte = 0;
    const uint32_t used = kLzmaFixedProbabilities + (0x300u << (stream.literalContextBits + stream.literalPositionBits));
    // Filled by doubling copies: a few calls instead of a store for each of up to 14,000 values.
    stream.probabilities[0] = kProbabilityOne / 2;
    for (uint32_t filled = 1; filled < used; filled *= 2)
        memcpy(stream.probabilities + filled, stream.probabilities, (filled < used - filled ? filled : used - filled) * 2);
    return true;
}

// Every symbol is checked against the block, the dictionary and the unpacked size before it
// writes; a symbol that breaks off the loop without naming another step is malformed.
BlockStep LzmaDecodeSome(LzmaStream& stream, uint8_t* out, uint32_t capacity) {
    RangeCoder coder = {stream.range, stream.code, stream.next, stream.end, false};
    uint16_t* probabilities = stream.probabilities;
    uint32_t written = stream.written;
    uint32_t state = stream.state;
    uint32_t rep0 = stream.distances[0], rep1 = stream.distances[1];
    uint32_t rep2 = stream.distances[2], rep3 = stream.distances[3];
    uint32_t matchLeft = stream.matchLeft;
    const uint32_t toTheEnd = stream.unpackedSize - stream.before;
    const uint32_t outEnd = toTheEnd <= capacity ? toTheEnd : capacity;
    const ptrdiff_t inputMargin = stream.inputEnds ? 0 : kLzmaLargestSymbol;
    const uint32_t positionMask = (1u << stream.positionBits) - 1;
    const uint32_t literalPositionMask = (1u << stream.literalPositionBits) - 1;
    const uint32_t literalContextBits = stream.literalContextBits;
    BlockStep step = BlockStep::Malformed;
    for (;;) {
        if (matchLeft != 0) {
            if (rep0 >= written) {
                step = BlockStep::TooFar;
                break;
            }
            const uint32_t length = matchLeft < outEnd - written ? matchLeft : outEnd - written;
            for (uint32_t i = 0; i < length; ++i, ++written) out[written] = out[written - rep0 - 1];
            matchLeft -= length;
        }
        if (written == outEnd && outEnd != toTheEnd) {
            step = BlockStep::NeedRoom;
            break;
        }
        if (coder.end - coder.next < inputMargin) {
            step = BlockStep::NeedInput;
            break;
        }
        const uint32_t position = stream.before + written;
        const uint32_t positionState = position & positionMask;
        if (!coder.Bit(probabilities[kIsMatch + (state << 4) + positionState])) {
            const uint32_t previous = written != 0 ? out[written - 1] : stream.lastByte;
            uint16_t* literal = probabilities + kLiteral +
                                0x300 * (((position & literalPositionMask) << literalContextBits) +
                                         (previous >> (8 - literalContextBits)));
            uint32_t symbol = 1;
            if (state >= 7) {
                // After a match the literal is coded against the byte at the latest distance, bit
                // by bit until the first bit that differs.
                if (rep0 >= written) {
                    step = rep0 < position ? BlockStep::TooFar : BlockStep::Malformed;
                    break;
                }
                uint32_t matchByte = out[written - rep0 - 1];
                do {
                    const uint32_t matchBit = matchByte >> 7 & 1;
                    matchByte <<= 1;
                    const uint32_t bit = coder.Bit(literal[((1 + matchBit) << 8) + symbol]);
                    symbol = symbol << 1 | bit;
                    if (bit != matchBit) break;
                } while (symbol < 0x100);
            }
            while (symbol < 0x100) symbol = symbol << 1 | coder.Bit(literal[symbol]);
            if (coder.overrun || written == toTheEnd) break;
            out[written++] = (uint8_t)symbol;
            state = AfterLiteral(state);
            continue;
        }
        uint32_t length;
        if (coder.Bit(probabilities[kIsRep + state])) {
            if (position == 0) break;
            if (!coder.Bit(probabilities[kIsRepG0 + state])) {
                if (!coder.Bit(probabilities[kIsRep0Long + (state << 4) + positionState])) {
                    // One byte from the latest distance.
                    if (coder.overrun || written == toTheEnd) break;
                    if (rep0 >= written) {
                        step = BlockStep::TooFar;
                        break;
                    }
                    out[written] = out[written - rep0 - 1];
                    ++written;
                    state = state < 7 ? 9 : 11;
                    continue;
                }
            } else {
                uint32_t distance;
                if (!coder.Bit(probabilities[kIsRepG1 + state])) {
                    distance = rep1;
                } else {
                    if (!coder.Bit(probabilities[kIsRepG2 + state])) {
                        distance = rep2;
                    } else {
                        distance = rep3;
                        rep3 = rep2;
                    }
                    rep2 = rep1;
                }
                rep1 = rep0;
                rep0 = distance;
            }
            length = coder.Length(probabilities + kRepLength, positionState);
            state = state < 7 ? 8 : 11;
        } else {
            rep3 = rep2;
            rep2 = rep1;
            rep1 = rep0;
            length = coder.Length(probabilities + kMatchLength, positionState);
            state = state < 7 ? 7 : 10;
            rep0 = coder.Distance(probabilities, length);
            if (rep0 == 0xFFFFFFFFu) {
                // The coder's last bytes, which the encoder flushes, leave nothing behind.
                coder.Normalize();
                if (!coder.overrun && coder.code == 0 && written == toTheEnd) step = BlockStep::Done;
                break;
            }
        }
        if (coder.overrun || rep0 >= position || rep0 >= stream.dictionarySize || length > toTheEnd - written) break;
        if (rep0 >= written) {
            step = BlockStep::TooFar;
            break;
        }
        matchLeft = length;
    }
    if (written != 0) stream.lastByte = out[written - 1];
    stream.range = coder.range;
    stream.code = coder.code;
    stream.next = coder.next;
    stream.overrun = coder.overrun;
    stream.written = written;
    stream.state = state;
    stream.distances[0] = rep0;
    stream.distances[1] = rep1;
    stream.distances[2] = rep2;
    stream.distances[3] = rep3;
    stream.matchLeft = matchLeft;
    return step;
}

void X86UnfilterStart(X86Unfilter& filter) {
    filter.position = 0;
    filter.lastOpcode = 0;
    filter.recent = 0;
}

uint32_t X86UnfilterSome(X86Unfilter& filter, uint8_t* data, uint32_t length, bool last) {
    // By the pattern of the three bytes before an opcode (bit 0 the byte just before): whether
    // the opcode may be converted, and which operand byte an opcode among them would reach.
    static const bool kConvertible[8] = {true, true, true, false, true, false, false, false};
    static const uint8_t kReachedByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};
    uint32_t recent = filter.recent;
    uint32_t i = 0;
    while (length - i >= 5) {
        if (data[i] != 0xE8 && data[i] != 0xE9) {
            ++i;
            continue;
        }
        const uint32_t at = filter.position + i;
        const uint32_t gap = at - filter.lastOpcode;
        filter.lastOpcode = at;
        // Bits 3 and 7 are dropped before each shift: only three bytes back count.
        if (gap > 3)
            recent = 0;
        else
            for (uint32_t k = 0; k < gap; ++k) recent = (recent & 0x77) << 1;
        const uint8_t high = data[i + 4];
        const uint32_t before = recent >> 1;
        if (!NearHighByte(high) || before >= 0x10 || !kConvertible[before & 7]) {
            recent |= NearHighByte(high) ? 0x11 : 0x01;
            ++i;
            continue;
        }
        // The absolute target back to relative. An opcode just before whose operand this one's
        // bytes would be is accounted for by undoing its effect on the byte it reaches.
        uint32_t value = LoadLe32(data + i + 1);
        uint32_t target;
        for (;;) {
            target = value - (at + 5);
            if (before == 0) break;
            const uint32_t reached = kReachedByte[before];
            if (!NearHighByte((uint8_t)(target >> (24 - 8 * reached)))) break;
            value = target ^ ((1u << (32 - 8 * reached)) - 1);
        }
        data[i + 1] = (uint8_t)target;
        data[i + 2] = (uint8_t)(target >> 8);
        data[i + 3] = (uint8_t)(target >> 16);
        data[i + 4] = (target >> 24 & 1) ? 0xFF : 0x00;
        i += 5;
        recent = 0;
    }
    const uint32_t decided = last ? length : i;
    filter.position += decided;
    filter.recent = recent;
    return decided;
}

uint32_t LzmaDecompress(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity) {
    LzmaStream* stream = (LzmaStream*)malloc(sizeof(LzmaStream));
    if (!stream || !destination) {
        free(stream);
        return 0;
    }
    uint32_t size = 0;
    if (LzmaStart(*stream, block, blockLength, true) && stream->unpackedSize <= capacity &&
        LzmaDecodeSome(*stream, destination, capacity) == BlockStep::Done) {
        size = stream->unpackedSize;
        if (stream->filter == kLzmaX86Filter) {
            X86Unfilter filter;
            X86UnfilterStart(filter);
            X86UnfilterSome(filter, destination, size, true);
        }
        if (stream->checksum != 0 && JcChecksum(destination, size) != stream->checksum) size = 0;
    }
    free(stream);
    return size;
}
