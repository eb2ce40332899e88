// Feeds arbitrary bytes to the LZMA block decoder, whole and in pieces: each must decode or refuse
// them without touching memory outside the block and its buffers, and the two must agree. The
// library's streams are decoded by fuzz_lzma_differential.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/bytes.h"
#include "package/lzma_decompress.h"
#include "reused_buffer.h"

namespace {

// A few bits of input can stand for a match of 273 bytes, so that a kilobyte of input decodes to
// megabytes, and the runs slowed to a tenth once the corpus held such inputs. Every branch of the
// decoder is reached with 64 KiB; larger claims are refused as too large for the room, as before.
const uint32_t kLargestCapacity = 1u << 16;

// The input after its first byte is the block. The destination has room for the block's unpacked
// size (up to 64 KiB) give or take a few bytes chosen by the first byte. Then the block decodes
// again as the package reader takes it: a small window that the first byte chooses, and input in
// pieces; when both decodes end, they end alike with the same bytes.
void DecodeArbitraryBlock(const uint8_t* data, size_t size) {
    static ReusedBuffer destinations(kLargestCapacity + 4), buffers(kLargestCapacity), inputs(kLzmaLargestSymbol * 4);
    static LzmaStream* stream = (LzmaStream*)malloc(sizeof(LzmaStream));
    if (size < 1) return;
    const uint8_t* block = data + 1;
    const uint32_t blockLength = (uint32_t)(size - 1);
    const uint32_t unpackedSize = blockLength >= kLzmaHeaderSize ? LoadLe32(block + 2) : 0;
    const int64_t capacity = (int64_t)(unpackedSize < kLargestCapacity ? unpackedSize : kLargestCapacity) + data[0] % 9 - 4;
    const uint32_t room = capacity < 0 ? 0 : (uint32_t)capacity;
    uint8_t* whole = destinations.Take(room);
    const uint32_t result = LzmaDecompress(block, blockLength, whole, room);
    if (result != 0 && (result != unpackedSize || result > room)) abort();

    // In pieces: the filter is left out of this comparison, as the whole decode's checksum
    // failure could not be told from a stream failure otherwise.
    const uint32_t window = 16u << (data[0] % 8), buffer = window + 256;
    const uint32_t inputPiece = kLzmaLargestSymbol * 2 + data[0] % 64;
    uint8_t* input = inputs.Take(inputPiece);
    uint8_t* out = buffers.Take(buffer);
    uint32_t taken = blockLength < inputPiece ? blockLength : inputPiece;
    memcpy(input, block, taken);
    if (!LzmaStart(*stream, input, taken, taken == blockLength)) {
        if (result != 0) abort();
        return;
    }
    uint32_t checked = 0;
    for (;;) {
        const BlockStep step = LzmaDecodeSome(*stream, out, buffer);
        if (step == BlockStep::NeedInput) {
            const uint32_t kept = (uint32_t)(stream->end - stream->next);
            const uint32_t more = inputPiece - kept < blockLength - taken ? inputPiece - kept : blockLength - taken;
            memmove(input, stream->next, kept);
            memcpy(input + kept, block + taken, more);
            taken += more;
            stream->next = input;
            stream->end = input + kept + more;
            stream->inputEnds = taken == blockLength;
            continue;
        }
        if (step == BlockStep::TooFar) return;
        // Whatever decoded in pieces before a failure is what the whole decode wrote there too.
        const bool comparable = result != 0 && stream->filter == kLzmaNoFilter;
        if (comparable && memcmp(whole + stream->before + checked, out + checked, stream->written - checked) != 0) abort();
        if (step == BlockStep::Malformed) {
            if (result != 0) abort();
            return;
        }
        if (step == BlockStep::Done) return;
        // Beyond the room of the whole decode there is nothing to compare with.
        if (stream->before >= kLargestCapacity) return;
        const uint32_t drop = stream->written - window;
        memmove(out, out + drop, window);
        stream->written = window;
        stream->before += drop;
        checked = window;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DecodeArbitraryBlock(data, size);
    return 0;
}
