// Feeds arbitrary bytes to the block decoder, which must decode or refuse them without touching
// memory outside the block and the destination, and checks that every block the compressor makes
// of the same bytes decodes to exactly those bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "jc_compress.h"
#include "package/jc_decompress.h"
#include "reused_buffer.h"

namespace {

const uint32_t kLargestCapacity = 1u << 20;

// The input after its first byte is the block. The destination has room for the block's own
// unpacked size (up to 1 MiB) give or take a few bytes chosen by the first byte, so that both whole
// decodes and too-small destinations come up. The sanitizer watches it as a block of exactly that
// size; it is taken from one kept for all inputs, as a megabyte allocated and freed per input would
// cost more than the decoding.
void DecodeArbitraryBlock(const uint8_t* data, size_t size) {
    static ReusedBuffer destinations(kLargestCapacity + 4);
    if (size < 1) return;
    const uint8_t* block = data + 1;
    const uint32_t blockLength = (uint32_t)(size - 1);
    uint32_t unpackedSize = 0;
    if (blockLength >= kJcHeaderSize) memcpy(&unpackedSize, block + 2, 4);
    const int64_t capacity = (int64_t)(unpackedSize < kLargestCapacity ? unpackedSize : kLargestCapacity) + data[0] % 9 - 4;
    const uint32_t room = capacity < 0 ? 0 : (uint32_t)capacity;
    const uint32_t result = JcDecompress(block, blockLength, destinations.Take(room), room);
    if (result != 0 && (result != unpackedSize || result > room)) abort();
}

void RoundTrip(const uint8_t* data, size_t size) {
    const int level = size > 0 ? data[0] % 9 + 1 : 9;
    const std::vector<uint8_t> block = JcCompress(data, (uint32_t)size, level);
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[size]);
    const uint32_t result = JcDecompress(block.data(), (uint32_t)block.size(), decoded.get(), (uint32_t)size);
    if (result != size || (size > 0 && memcmp(decoded.get(), data, size) != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodeArbitraryBlock(data, size);
    RoundTrip(data, size);
    return 0;
}
