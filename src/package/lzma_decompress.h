// The LZMA block: a sixteen-byte header ("LZ", unpacked size, checksum, filter, coder properties,
// dictionary size) followed by a range-coded LZMA stream that ends with its end marker. It decodes
// through the same buffers and steps as a JC block; the x86 filter, when the header names it, is
// undone on the decoded bytes as they leave the buffer.
#pragma once
#include <stdint.h>

#include "package/jc_decompress.h"

const uint32_t kLzmaHeaderSize = 16;
// The decoder keeps the window of a JC block: a stream whose dictionary is larger is refused.
const uint32_t kLzmaLargestDictionary = kJcWindow;
// One symbol (a literal, a match with its length and distance, or the end marker) never takes
// more input than this: each of its at most 48 coded bits reads at most one byte.
const uint32_t kLzmaLargestSymbol = 64;

enum LzmaFilter : uint8_t {
    kLzmaNoFilter = 0,
    kLzmaX86Filter = 1,  // relative call and jump targets of x86 code were made absolute
};

// The probabilities of the coder with literal context and position bits lc + lp of at most 4.
const uint32_t kLzmaLargestLiteralBits = 4;
const uint32_t kLzmaFixedProbabilities = 1846;
const uint32_t kLzmaProbabilities = kLzmaFixedProbabilities + (0x300u << kLzmaLargestLiteralBits);

// The state of a stream between calls, with its probability tables (28 KB: the caller gives it a
// home, not the stack). LzmaStart sets all of it from the block's header.
struct LzmaStream {
    const uint8_t* next;
    const uint8_t* end;
    bool inputEnds;
    bool overrun;  // the coder read past the end of the block: the symbol read is void
    // The header.
    uint32_t unpackedSize;
    uint32_t checksum;
    uint32_t dictionarySize;
    uint8_t filter;
    uint8_t literalContextBits;
    uint8_t literalPositionBits;
    uint8_t positionBits;
    // The range coder.
    uint32_t range;
    uint32_t code;
    // Bytes of output that lie before the start of the buffer, and the position in the buffer.
    uint32_t before;
    uint32_t written;
    // The coder's state, the four latest distances (minus one), and the rest of a match cut short
    // by the end of the buffer.
    uint32_t state;
    uint32_t distances[4];
    uint32_t matchLeft;
    uint8_t lastByte;  // the latest byte of output, which sets the context of the next literal
    uint16_t probabilities[kLzmaProbabilities];
};

// Reads the header of the block whose first `length` bytes are at `block` and the start of its
// range coder; `inputEnds` tells whether these are all of its bytes. False when the header is
// unusable: fewer than kLzmaHeaderSize + 5 bytes, no magic, an unpacked size of 0, an unknown
// filter, properties beyond the limit (lc + lp above 4, pb above 4) or a dictionary above
// kLzmaLargestDictionary.
bool LzmaStart(LzmaStream& stream, const uint8_t* block, uint32_t length, bool inputEnds);
// As JcDecodeSome: decodes into `buffer` until the end marker, or until more input or room is
// needed. Done comes only with the end marker right after exactly the unpacked size; TooFar when a
// distance that the dictionary allows reaches before the start of the buffer.
BlockStep LzmaDecodeSome(LzmaStream& stream, uint8_t* buffer, uint32_t capacity);

// Decodes the whole block into `destination` (room for `capacity` bytes) and undoes its filter, as
// JcDecompress does a JC block: the unpacked size, or 0 when the block is unusable, malformed, too
// large for the room, or fails its non-zero checksum. Allocates the stream state, and nothing else.
uint32_t LzmaDecompress(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity);

// Undoing the x86 filter a piece at a time. A call instruction (E8) or jump (E9) is only decided
// with its four operand bytes at hand, so each call leaves up to four bytes undecided, which the
// caller hands over again at the front of the next piece.
struct X86Unfilter {
    uint32_t position;    // of the next undecided byte in the whole stream
    uint32_t lastOpcode;  // position of the latest E8 or E9 looked at
    // Of the three bytes before lastOpcode: bits 1 to 3, which of them were opcodes left as they
    // were; bits 5 to 7, which of those had a high operand byte of 00 or FF.
    uint32_t recent;
};
void X86UnfilterStart(X86Unfilter& filter);
// Converts the bytes at `data`, which start at filter.position in the stream, in place. Returns
// how many bytes are decided; with `last` all of them are (the final four are never converted).
uint32_t X86UnfilterSome(X86Unfilter& filter, uint8_t* data, uint32_t length, bool last);
