// Decoding for the codec tests, in buffers the address sanitizer watches.
#pragma once
#include <stdint.h>
#include <string.h>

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

