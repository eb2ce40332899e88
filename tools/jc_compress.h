// Compresses data into JC blocks, the compressed form of package entries and indexes.
#pragma once
#include <stdint.h>

#include <vector>

// Compresses `size` bytes into one complete JC block: the ten-byte header with the unpacked size and
// the checksum, then the code stream. `level` runs from 1 (fastest) to 9 (smallest output); values
// outside that range are clamped. `data` may be null when `size` is 0.
std::vector<uint8_t> JcCompress(const uint8_t* data, uint32_t size, int level = 9);

// Makes a block one word longer without changing what it decodes to: the stream starts with two
// settings of the distance width to the width that it starts with. For a container in which a
// stored length equal to the unpacked size means raw bytes.
void JcLengthenBlock(std::vector<uint8_t>& block);
