// Decoding for the codec tests, in buffers the address sanitizer watches.
#pragma once
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "package/jc_decompress.h"

// Decodes from and into heap buffers of exactly the given sizes, so that the address sanitizer
// reports any access outside the block or the destination. Untouched destination bytes keep kFill.
inline const uint8_t kFill = 0xEE;

struct Decoded {
    uint32_t result;
    std::vector<uint8_t> destination;
};

inline Decoded Decode(const std::vector<uint8_t>& block, uint32_t capacity) {
    std::unique_ptr<uint8_t[]> stored(new uint8_t[block.size()]);
    if (!block.empty()) memcpy(stored.get(), block.data(), block.size());
    std::unique_ptr<uint8_t[]> destination(new uint8_t[capacity]);
    memset(destination.get(), kFill, capacity);
    const uint32_t result = JcDecompress(stored.get(), (uint32_t)block.size(), destination.get(), capacity);
    return {result, std::vector<uint8_t>(destination.get(), destination.get() + capacity)};
}

// What decoding in pieces gave: the last step, every byte that left the buffer, and whether the
// checksum summed a piece at a time matches the header's.
struct PieceDecoded {
    BlockStep step;
    std::vector<uint8_t> bytes;
    bool checksumHolds;
};

// Decodes `block` as the package reader does, handing over `inputPiece` bytes of it at a time and
// keeping `window` bytes of output when the buffer of window + room bytes is full. The buffers are
// heap blocks of exactly their size, which the address sanitizer watches.
inline PieceDecoded DecodeInPieces(const std::vector<uint8_t>& block, uint32_t window, uint32_t room, uint32_t inputPiece) {
    std::unique_ptr<uint8_t[]> input(new uint8_t[inputPiece]), output(new uint8_t[window + room]);
    const uint32_t capacity = window + room;
    size_t taken = std::min<size_t>(inputPiece, block.size());
    memcpy(input.get(), block.data(), taken);
    JcStream stream;
    PieceDecoded decoded = {BlockStep::Malformed, {}, false};
    if (!JcStart(stream, input.get(), (uint32_t)taken, taken == block.size())) return decoded;
    uint32_t sum = 0, summed = 0;
    for (;;) {
        decoded.step = JcDecodeSome(stream, output.get(), capacity);
        if (decoded.step == BlockStep::NeedInput) {
            const size_t kept = stream.end - stream.next, more = std::min(inputPiece - kept, block.size() - taken);
            memmove(input.get(), stream.next, kept);
            memcpy(input.get() + kept, block.data() + taken, more);
            taken += more;
            stream.next = input.get();
            stream.end = input.get() + kept + more;
            stream.inputEnds = taken == block.size();
            continue;
        }
        if (decoded.step != BlockStep::Done && decoded.step != BlockStep::NeedRoom) return decoded;
        const bool done = decoded.step == BlockStep::Done;
        sum = JcChecksumPiece(sum, output.get() + summed, stream.written - summed, done && stream.unpackedSize >= 4);
        summed += (stream.written - summed) & ~3u;
        const uint32_t flushed = (uint32_t)decoded.bytes.size() - stream.before;
        decoded.bytes.insert(decoded.bytes.end(), output.get() + flushed, output.get() + stream.written);
        if (done) {
            decoded.checksumHolds = stream.checksum == 0 || sum == stream.checksum;
            return decoded;
        }
        const uint32_t drop = (stream.written - window) & ~3u;
        memmove(output.get(), output.get() + drop, stream.written - drop);
        stream.written -= drop;
        stream.before += drop;
        summed -= drop;
    }
}
