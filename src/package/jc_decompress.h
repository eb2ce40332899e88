// The JC block: a ten-byte header ("JC", unpacked size, checksum) followed by a bit-packed stream of
// LZ77 codes in 32-bit little-endian words. The setup program only ever decodes blocks.
#pragma once
#include <stdint.h>

const uint32_t kJcHeaderSize = 10;

// The 32-bit little-endian value at `bytes`: the header fields and the words of the code stream.
inline uint32_t JcLoadLe32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

// A long match is sent as its length minus this bonus, which depends on the distance: the short
// match code already covers lengths up to 5 below distance 128, and far matches of only a few bytes
// never pay for their distance bits, so those lengths need no code of their own.
inline uint32_t JcLengthBonus(uint32_t distance) {
    if (distance < 0x80) return 4;
    if (distance < 0x27F) return 0;
    if (distance < 0x37FF) return 1;
    if (distance < 0x10000) return 2;
    return 3;
}

// Decodes the block at `block` (blockLength stored bytes, header included) into `destination`, which
// has room for `capacity` bytes. Returns the number of bytes written, or 0 when the block is not
// usable: a missing pointer, no "JC" magic, an unpacked size of 0 or above `capacity` (nothing is
// written in these cases), a malformed code stream, or a non-zero checksum field that the decoded
// bytes do not match (the decoded bytes stay in `destination`). Never reads outside the block nor
// writes outside the destination; allocates nothing.
uint32_t JcDecompress(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity);

// A block whose header has been read: where its code stream lies and what the stream must give.
struct JcBlock {
    const uint8_t* stream;
    const uint8_t* end;
    uint32_t unpackedSize;
    uint32_t checksum;
};

// Reads the header of the block at `block` for a destination of `capacity` bytes. False when the
// block cannot be decoded there: a missing pointer, no magic, or an unpacked size of 0 or above
// `capacity`.
bool JcReadHeader(const uint8_t* block, uint32_t blockLength, const uint8_t* destination, uint32_t capacity,
                  JcBlock& header);

// True when the header's checksum field is 0 or matches the unpacked size bytes at `decoded`.
bool JcChecksumHolds(const JcBlock& header, const uint8_t* decoded);

// The block checksum over `size` bytes, as the block header stores it (0 when size is below 4).
uint32_t JcChecksum(const uint8_t* data, uint32_t size);
