// The JC block: a ten-byte header ("JC", unpacked size, checksum) followed by a bit-packed stream of
// LZ77 codes in 32-bit little-endian words. The setup program only ever decodes blocks.
#pragma once
#include <stdint.h>

const uint32_t kJcHeaderSize = 10;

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

// A block decoded a piece at a time, for blocks larger than the memory one would give them: the
// code stream is handed over in pieces, and the output goes into a buffer of which the caller keeps
// only the latest stretch, the window, that matches may copy from. The encoder reaches at most
// kJcWindow bytes back, so a window of that size decodes its blocks whole.
const uint32_t kJcWindow = 1u << 24;
// A single code, or one run of 256 raw bytes with its continue bit, never takes more input than this.
const uint32_t kJcLargestCode = 300;

// Where a piece of decoding stopped, for JC and LZMA blocks alike.
enum class BlockStep : uint8_t {
    Done,       // the end code, with exactly the unpacked size written
    NeedInput,  // fewer than the largest code's bytes of input are left before `end` and more follow
    NeedRoom,   // the buffer is full up to its capacity
    TooFar,     // a match reaches back before the start of the buffer: the window is too short for it
    Malformed,
};

// The state of a stream between calls. JcStart sets all of it: the block's header is read there
// and nowhere else, and a caller's stream needs no setting up of its own.
struct JcStream {
    // The code stream: bits already taken from the input, and the input not yet taken.
    uint64_t bits;
    int available;
    const uint8_t* next;
    const uint8_t* end;
    bool inputEnds;  // `end` is the end of the block
    // The header.
    uint32_t unpackedSize;
    uint32_t checksum;
    // Bytes of output that lie before the start of the buffer, and the position in the buffer.
    uint32_t before;
    uint32_t written;
    // The state that codes carry over to the codes after them.
    uint32_t lastDistance;
    uint32_t distanceWidth;
    uint32_t literalWidth;  // 0 until the stream sets it: a literal before that is malformed
    uint32_t literalBase;
    // A match cut short by the end of the buffer, and a run of 256 raw bytes that is due.
    uint32_t matchDistance;
    uint32_t matchLeft;
    bool runDue;
};

// Reads the header of the block whose first `length` bytes are at `block` into `stream`, set to
// decode the block from the start; `inputEnds` tells whether these are all of its bytes. False when
// there is no header: a missing pointer, fewer than kJcHeaderSize bytes, no magic or an unpacked
// size of 0.
bool JcStart(JcStream& stream, const uint8_t* block, uint32_t length, bool inputEnds);
// Decodes into `buffer` (room for `capacity` bytes, of which stream.written hold the latest output)
// until the block ends or more input or room is needed. The caller then hands over more input
// (`next`, `end`, `inputEnds`), or moves the latest output to the front of the buffer, keeping
// at least the window, and lowers `written` and raises `before` by as much.
BlockStep JcDecodeSome(JcStream& stream, uint8_t* buffer, uint32_t capacity);

// The block checksum over `size` bytes, as the block header stores it (0 when size is below 4).
uint32_t JcChecksum(const uint8_t* data, uint32_t size);
// The checksum a piece at a time: `sum` (0 at the start) over the whole words of `length` bytes,
// which follow the words summed so far; with `last`, also the word of the last four bytes before
// data + length when `length` is not a multiple of 4. Data of fewer than 4 bytes has checksum 0.
uint32_t JcChecksumPiece(uint32_t sum, const uint8_t* data, uint32_t length, bool last);
