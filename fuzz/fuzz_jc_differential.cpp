// Holds the fast block decoder to the plain one, whole and in pieces: both must give the same result
// and, where a block decodes, the same bytes. The input is taken either as a block as it stands, which reaches the
// refusals, or as a script of codes from which a well-formed block is built (every code form, long
// gamma values, distance widths, runs of raw bytes, far matches), optionally with one bit flipped.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "../tests/jc_decode_support.h"
#include "../tests/jc_reference_decoder.h"
#include "base/bytes.h"
#include "package/jc_decompress.h"
#include "reused_buffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kLargestOutput = 1u << 20;

class Script {
public:
    Script(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Done() const { return next_ >= size_; }
    uint32_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
    uint32_t Number(uint32_t below) { return (Byte() | Byte() << 8 | Byte() << 16) % below; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

// Most significant bit first into 32-bit little-endian words.
class Bits {
public:
    void Put(uint32_t value, uint32_t count) {
        while (count-- > 0) {
            word_ = word_ << 1 | (value >> count & 1);
            if (++used_ == 32) Flush();
        }
    }
    void PutGamma(uint32_t value) {
        uint32_t top = 31;
        while (!(value >> top & 1)) --top;
        while (top-- > 0) {
            Put(value >> top & 1, 1);
            Put(top > 0, 1);
        }
    }
    Bytes Finish() {
        if (used_ > 0) {
            word_ <<= 32 - used_;
            Flush();
        }
        return words_;
    }

private:
    void Flush() {
        for (int shift = 0; shift < 32; shift += 8) words_.push_back((uint8_t)(word_ >> shift));
        word_ = 0;
        used_ = 0;
    }
    Bytes words_;
    uint32_t word_ = 0;
    uint32_t used_ = 0;
};

// A well-formed block from the script; `output` gets the bytes it decodes to.
Bytes BuildBlock(Script& script, Bytes& output) {
    Bits bits;
    uint32_t lastDistance = 1;
    uint32_t distanceWidth = 8;
    uint32_t literalWidth = 0;
    uint32_t literalBase = 0;
    // Byte by byte forward, as a match that overlaps what it copies repeats it.
    auto copy = [&](uint32_t distance, uint32_t length) {
        const size_t at = output.size();
        output.resize(at + length);
        uint8_t* to = output.data() + at;
        for (uint32_t i = 0; i < length; ++i) to[i] = to[i - (ptrdiff_t)distance];
    };
    while (!script.Done() && output.size() < kLargestOutput - 8192) {
        const uint32_t written = (uint32_t)output.size();
        switch (script.Byte() % 10) {
            case 0:
            case 1:
            case 2:
                if (literalWidth == 0) break;
                for (uint32_t count = 1 + script.Byte() % 8; count > 0; --count) {
                    const uint32_t value = script.Byte() & ((1u << literalWidth) - 1);
                    bits.Put(1, 1);
                    bits.Put(value, literalWidth);
                    output.push_back((uint8_t)(value + literalBase));
                }
                break;
            case 3:
                literalWidth = 7 + script.Byte() % 2;
                literalBase = literalWidth == 7 ? script.Byte() : 0;
                bits.Put(1, 3);
                bits.Put(0, 5);
                bits.Put(literalWidth - 7, 1);
                if (literalWidth == 7) bits.Put(literalBase, 8);
                break;
            case 4:
                if (written == 0) break;
                lastDistance = 1 + script.Byte() % (written < 127 ? written : 127);
                bits.Put(0, 3);
                bits.Put(lastDistance, 7);
                {
                    const uint32_t lengthCode = script.Byte() % 4;
                    bits.Put(lengthCode, 2);
                    copy(lastDistance, lengthCode + 2);
                }
                break;
            case 5:
            case 6: {
                if (written == 0) break;
                const bool repeat = script.Byte() % 2 == 0 && lastDistance <= written;
                const uint32_t distance = repeat ? lastDistance : 1 + script.Number(written);
                const uint32_t sent = 2 + (script.Byte() % 4 == 0 ? script.Number(4096) : script.Byte() % 40);
                bits.Put(1, 2);
                if (repeat) {
                    bits.PutGamma(2);
                    bits.PutGamma(sent);
                    copy(distance, sent);
                } else {
                    bits.PutGamma((distance >> distanceWidth) + 3);
                    bits.Put(distance & ((1u << distanceWidth) - 1), distanceWidth);
                    bits.PutGamma(sent);
                    copy(distance, sent + JcLengthBonus(distance));
                    lastDistance = distance;
                }
                break;
            }
            case 7: {
                const uint32_t selector = 1 + script.Byte() % 3;
                const uint32_t largest = selector == 1 ? 15 : 31;
                distanceWidth = 1 + script.Byte() % largest;
                bits.Put(0, 10);
                bits.Put(selector, 2);
                bits.Put(distanceWidth, selector + 3);
                break;
            }
            case 8: {
                const uint32_t value = 1 + script.Byte() % 15;
                if (value >= 2 && value - 1 > written) break;
                bits.Put(1, 3);
                bits.Put(value, 4);
                if (value == 1) {
                    output.push_back(0);
                } else {
                    copy(value - 1, 1);
                }
                break;
            }
            case 9:
                bits.Put(1, 3);
                bits.Put(0, 4);
                bits.Put(1, 1);
                for (uint32_t runs = 1 + script.Byte() % 3; runs > 0; --runs) {
                    for (int i = 0; i < 256; ++i) {
                        const uint32_t byte = script.Byte();
                        bits.Put(byte, 8);
                        output.push_back((uint8_t)byte);
                    }
                    bits.Put(runs > 1, 1);
                }
                break;
        }
    }
    bits.Put(0, 12);
    return bits.Finish();
}

// The destinations are watched as blocks of exactly `capacity` bytes, kept from input to input.
// Returns the fast decoder's result; `decoded` gets its bytes.
uint32_t Compare(const uint8_t* block, uint32_t blockLength, uint32_t capacity, const uint8_t*& decoded) {
    static ReusedBuffer fastBuffer(kLargestOutput), plainBuffer(kLargestOutput);
    uint8_t* fast = fastBuffer.Take(capacity);
    uint8_t* plain = plainBuffer.Take(capacity);
    const uint32_t fastResult = JcDecompress(block, blockLength, fast, capacity);
    const uint32_t plainResult = JcDecompressReference(block, blockLength, plain, capacity);
    if (fastResult != plainResult) abort();
    if (fastResult != 0 && memcmp(fast, plain, fastResult) != 0) abort();
    decoded = fast;
    // Decoded in pieces through small buffers, as the package reader does with large blocks: the
    // same verdict and bytes, unless a match reaches back beyond the window that was kept.
    if (blockLength < kJcHeaderSize || LoadLe32(block + 2) > capacity) return fastResult;
    const PieceDecoded pieces = DecodeInPieces(Bytes(block, block + blockLength), 64 + blockLength % 4096, 512, 600);
    if (pieces.step == BlockStep::TooFar) return fastResult;
    const bool piecesHold = pieces.step == BlockStep::Done && pieces.checksumHolds;
    if (piecesHold != (fastResult != 0)) abort();
    if (piecesHold && memcmp(pieces.bytes.data(), fast, fastResult) != 0) abort();
    return fastResult;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t mode = data[0] % 4;
    Script script(data + 1, size - 1);
    if (mode == 0) {
        if (size - 1 < kJcHeaderSize) return 0;
        const uint32_t unpacked = LoadLe32(data + 3);
        const uint8_t* decoded = nullptr;
        Compare(data + 1, (uint32_t)(size - 1), unpacked < kLargestOutput ? unpacked : kLargestOutput, decoded);
        return 0;
    }
    Bytes output;
    const Bytes words = BuildBlock(script, output);
    if (output.empty()) return 0;
    const uint32_t unpacked = (uint32_t)output.size();
    Bytes block = {'J', 'C'};
    for (uint32_t value : {unpacked, mode == 1 ? 0 : JcChecksum(output.data(), unpacked)}) {
        for (int shift = 0; shift < 32; shift += 8) block.push_back((uint8_t)(value >> shift));
    }
    block.insert(block.end(), words.begin(), words.end());
    // The last mode damages the block at a bit that the input picks.
    if (mode == 3) {
        const size_t bit = (size * 2654435761u + data[0]) % ((block.size() - kJcHeaderSize) * 8);
        block[kJcHeaderSize + bit / 8] ^= (uint8_t)(1 << bit % 8);
    }
    std::unique_ptr<uint8_t[]> stored(new uint8_t[block.size()]);
    memcpy(stored.get(), block.data(), block.size());
    const uint8_t* decoded = nullptr;
    const uint32_t result = Compare(stored.get(), (uint32_t)block.size(), unpacked, decoded);
    // A well-formed block must decode to what was built.
    if (mode != 3 && (result != unpacked || memcmp(decoded, output.data(), unpacked) != 0)) abort();
    return 0;
}
