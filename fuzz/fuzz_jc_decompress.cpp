// Feeds arbitrary bytes to the block decoder, which must decode or refuse them without touching
// memory outside the block and the destination. The blocks that the compressor makes are decoded by
// fuzz_jc_round_trip: compressing took most of the time of each input here.
#include <stdint.h>
#include <stdlib.h>

#include "base/bytes.h"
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
    if (blockLength >= kJcHeaderSize) unpackedSize = LoadLe32(block + 2);
    const int64_t capacity = (int64_t)(unpackedSize < kLargestCapacity ? unpackedSize : kLargestCapacity) + data[0] % 9 - 4;
    const uint32_t room = capacity < 0 ? 0 : (uint32_t)capacity;
    const uint32_t result = JcDecompress(block, blockLength, destinations.Take(room), room);
    if (result != 0 && (result != unpackedSize || result > room)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodeArbitraryBlock(data, size);
    return 0;
}
