// The code stream decoder in its plainest form: one bit at a time, one byte of a match at a time,
// as the format reads; the header and the checksum are read as the fast decoder reads them. The
// tests and the differential fuzz target hold the fast decoder to it.
#include "jc_reference_decoder.h"

#include "base/bytes.h"

namespace {

// Reads the code stream most significant bit first, one 32-bit little-endian word at a time.
// The register holds the unread bits of the current word above a single marker bit: when the
// marker is shifted out the register becomes zero, which says the word is used up, so no bit
// counter is kept. A word is fetched only when its first bit is needed, so nothing past the end
// code is ever read.
struct BitReader {
    uint32_t bits;
    const uint8_t* next;
    const uint8_t* end;
    // Set when the stream runs past the block or a number overflows; every read then yields 0 bits,
    // which ends any loop in progress, and the caller rejects the block at the next check.
    bool failed;

    uint32_t TakeBit() {
        uint32_t bit = bits >> 31;
        bits <<= 1;
        if (bits == 0) {
            if (end - next < 4) {
                failed = true;
                return 0;
            }
            const uint32_t word = LoadLe32(next);
            next += 4;
            bit = word >> 31;
            bits = word << 1 | 1;
        }
        return bit;
    }

    uint32_t TakeBits(uint32_t count) {
        uint32_t value = 0;
        while (count-- > 0) value = value << 1 | TakeBit();
        return value;
    }

    // Each value bit below the leading 1 is followed by a continue bit; the result is at least 2.
    uint32_t TakeGamma() {
        uint32_t value = 1;
        do {
            if (value >> 31) {
                failed = true;
                return 0;
            }
            value = value << 1 | TakeBit();
        } while (TakeBit());
        return value;
    }
};

// Decodes codes until the end code. True only when the stream ends properly with exactly `size`
// bytes written; every code is checked against the block and the destination before it acts.
bool DecodeStream(BitReader& in, uint8_t* out, uint32_t size) {
    uint32_t written = 0;
    uint32_t lastDistance = 1;
    uint32_t distanceWidth = 8;
    uint32_t literalWidth = 0;  // 0 until the stream sets it: a literal before that is malformed
    uint32_t literalBase = 0;
    for (;;) {
        uint32_t distance;
        uint32_t length;
        if (in.TakeBit()) {
            if (literalWidth == 0) return false;
            const uint32_t value = in.TakeBits(literalWidth);
            if (in.failed || written == size) return false;
            out[written++] = (uint8_t)(value + literalBase);
            continue;
        }
        if (in.TakeBit()) {
            const uint32_t selector = in.TakeGamma();
            if (selector == 2) {
                distance = lastDistance;
                length = in.TakeGamma();
            } else {
                const uint32_t low = in.TakeBits(distanceWidth);
                length = in.TakeGamma();
                if (in.failed) return false;
                const uint32_t high = selector - 3;
                if (high > 0xFFFFFFFFu >> distanceWidth) return false;
                distance = high << distanceWidth | low;
                const uint32_t bonus = JcLengthBonus(distance);
                if (length > 0xFFFFFFFFu - bonus) return false;
                length += bonus;
                lastDistance = distance;
            }
        } else if (!in.TakeBit()) {
            distance = in.TakeBits(7);
            const uint32_t lengthCode = in.TakeBits(2);
            if (in.failed) return false;
            if (distance == 0) {
                if (lengthCode == 0) return written == size;
                distanceWidth = in.TakeBits(lengthCode + 3);
                if (in.failed || distanceWidth == 0 || distanceWidth > 31) return false;
                continue;
            }
            length = lengthCode + 2;
            lastDistance = distance;
        } else {
            const uint32_t value = in.TakeBits(4);
            if (value == 1) {
                if (in.failed || written == size) return false;
                out[written++] = 0;
                continue;
            }
            if (value == 0) {
                if (in.TakeBit()) {
                    do {
                        if (size - written < 256) return false;
                        for (int i = 0; i < 256; ++i) out[written++] = (uint8_t)in.TakeBits(8);
                    } while (in.TakeBit());
                } else {
                    literalWidth = 7 + in.TakeBit();
                    literalBase = literalWidth == 7 ? in.TakeBits(8) : 0;
                }
                if (in.failed) return false;
                continue;
            }
            // A one-byte copy from a recent position; it leaves the last distance alone.
            distance = value - 1;
            length = 1;
        }
        if (in.failed || distance == 0 || distance > written || length > size - written) return false;
        // Front to back, byte by byte: a distance below the length repeats the bytes just written.
        const uint8_t* from = out + written - distance;
        uint8_t* to = out + written;
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        written += length;
    }
}

}  // namespace

uint32_t JcDecompressReference(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity) {
    JcStream header;
    if (!destination || !JcStart(header, block, blockLength, true) || header.unpackedSize > capacity) return 0;
    BitReader in = {0x80000000u, header.next, header.end, false};
    if (!DecodeStream(in, destination, header.unpackedSize)) return 0;
    if (header.checksum != 0 && JcChecksum(destination, header.unpackedSize) != header.checksum) return 0;
    return header.unpackedSize;
}
