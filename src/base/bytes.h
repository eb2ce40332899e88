// Numbers stored least significant byte first, as the package, its blocks and the image files
// keep them, read and written a byte at a time so that neither alignment nor the machine's byte
// order matters.
#pragma once
#include <stdint.h>

static inline uint32_t LoadLe16(const uint8_t* bytes) { return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8; }

static inline uint32_t LoadLe32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

static inline void StoreLe32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = (uint8_t)(value >> (8 * i));
}
