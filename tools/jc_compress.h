// Compresses data into JC blocks, the compressed form of package entries and indexes.
#pragma once
#include <stdint.h>

#include <functional>
#include <vector>

// Compresses `size` bytes into one complete JC block: the ten-byte header with the unpacked size and
// the checksum, then the code stream. `level` runs from 1 (fastest) to 9 (smallest output); values
// outside that range are clamped. `data` may be null when `size` is 0.
// `progress`, when set, hears how many bytes are done, in steps of about a megabyte through a large
// block and at the end. Data in which matching finds next to nothing is stored as runs of raw bytes
// at once, without a parse.
using JcProgress = std::function<void(uint32_t done)>;
std::vector<uint8_t> JcCompress(const uint8_t* data, uint32_t size, int level = 9, const JcProgress& progress = {});

// Makes a block one word longer without changing what it decodes to: the stream starts with two
// settings of the distance width to the width that it starts with. For a container in which a
// stored length equal to the unpacked size means raw bytes.
void JcLengthenBlock(std::vector<uint8_t>& block);
