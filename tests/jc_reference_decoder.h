// A plain decoder of JC blocks that the fast one must agree with, result and bytes.
#pragma once
#include <stdint.h>

#include "package/jc_decompress.h"

// Same contract as JcDecompress.
uint32_t JcDecompressReference(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity);
