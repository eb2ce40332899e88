// Compresses arbitrary bytes at the level that the first byte picks and checks that the block
// decodes to exactly those bytes.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "jc_compress.h"
#include "package/jc_decompress.h"

namespace {

void RoundTrip(const uint8_t* data, size_t size) {
    const int level = size > 0 ? data[0] % 9 + 1 : 9;
    const std::vector<uint8_t> block = JcCompress(data, (uint32_t)size, level);
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[size]);
    const uint32_t result = JcDecompress(block.data(), (uint32_t)block.size(), decoded.get(), (uint32_t)size);
    if (result != size || (size > 0 && memcmp(decoded.get(), data, size) != 0)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RoundTrip(data, size);
    return 0;
}
