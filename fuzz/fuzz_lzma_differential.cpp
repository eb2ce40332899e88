// The setup's LZMA decoder against the system's LZMA library, both ways:
// - the library encodes the input with coder settings and a filter that the first byte chooses,
//   and the decoder must give back exactly the input, whole and through small buffers;
// - the input is taken as a stream of the coder, and whenever the decoder accepts it, the library
//   must decode it to the same bytes.
#include <lzma.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "base/bytes.h"
#include "package/jc_decompress.h"
#include "package/lzma_decompress.h"
#include "reused_buffer.h"

namespace {

// Far beyond what the runs give it: the buffers below are sized for it.
const size_t kLargestInput = 1 << 16;

struct Settings {
    uint32_t lc, lp, pb, dictionary;
    bool x86;
};

// lc + lp of at most 4, pb up to 4, dictionaries of 4 KiB and 64 KiB.
Settings SettingsOf(uint8_t choice) {
    Settings settings;
    settings.lc = choice % 5;
    settings.lp = (choice / 5) % (5 - settings.lc);
    settings.pb = (choice / 25) % 5;
    settings.dictionary = choice & 0x80 ? 1u << 16 : 1u << 12;
    settings.x86 = (choice & 0x40) != 0;
    return settings;
}

std::vector<uint8_t> Header(uint32_t size, uint32_t checksum, const Settings& settings) {
    std::vector<uint8_t> block(kLzmaHeaderSize);
    block[0] = 'L';
    block[1] = 'Z';
    StoreLe32(&block[2], size);
    StoreLe32(&block[6], checksum);
    block[10] = settings.x86 ? kLzmaX86Filter : kLzmaNoFilter;
    block[11] = (uint8_t)(settings.lc + 9 * (settings.lp + 5 * settings.pb));
    StoreLe32(&block[12], settings.dictionary);
    return block;
}

lzma_options_lzma OptionsOf(const Settings& settings) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    options.lc = settings.lc;
    options.lp = settings.lp;
    options.pb = settings.pb;
    options.dict_size = settings.dictionary;
    return options;
}

// The library's raw coders, one for each filter chain and dictionary, kept from input to input:
// set up again with the same chain, a coder keeps its tables instead of allocating and clearing
// them anew, which took most of this target's time.
lzma_stream& LibraryStream(bool encode, const Settings& settings) {
    static lzma_stream streams[2][2][2] = {};
    return streams[encode][settings.x86][settings.dictionary > (1u << 12)];
}

// Runs the library's raw coder over `in` into `out`, of `room` bytes; false unless it reaches the
// end of its stream. The encoder's dictionary need not be larger than its input, whatever the
// header claims: the match finder's tables grow with it and are cleared at every start.
bool RunLibrary(bool encode, Settings settings, const uint8_t* in, size_t size, uint8_t* out, size_t room,
                size_t& produced) {
    if (encode && size <= (1u << 12)) settings.dictionary = 1u << 12;
    lzma_options_lzma options = OptionsOf(settings);
    lzma_filter filters[3];
    int count = 0;
    if (settings.x86) filters[count++] = {LZMA_FILTER_X86, nullptr};
    filters[count++] = {LZMA_FILTER_LZMA1, &options};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
    lzma_stream& stream = LibraryStream(encode, settings);
    if ((encode ? lzma_raw_encoder(&stream, filters) : lzma_raw_decoder(&stream, filters)) != LZMA_OK) abort();
    stream.next_in = in;
    stream.avail_in = size;
    stream.next_out = out;
    stream.avail_out = room;
    stream.total_out = 0;
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    produced = (size_t)stream.total_out;
    return result == LZMA_STREAM_END;
}

// The block decoded whole, and in pieces as the package reader takes it with a window of the
// dictionary's size; both must give `expected`.
void ExpectDecodes(const std::vector<uint8_t>& block, const std::vector<uint8_t>& expected, uint32_t window) {
    static ReusedBuffer wholeBuffer(kLargestInput);
    uint8_t* whole = wholeBuffer.Take(expected.size());
    if (LzmaDecompress(block.data(), (uint32_t)block.size(), whole, (uint32_t)expected.size()) != expected.size() ||
        memcmp(whole, expected.data(), expected.size()) != 0)
        abort();
    static LzmaStream stream;
    static ReusedBuffer windowBuffer((1u << 16) + 100);
    uint8_t* buffer = windowBuffer.Take(window + 100);
    std::vector<uint8_t> pieces;
    if (!LzmaStart(stream, block.data(), (uint32_t)block.size(), true)) abort();
    for (;;) {
        const BlockStep step = LzmaDecodeSome(stream, buffer, window + 100);
        if (step != BlockStep::Done && step != BlockStep::NeedRoom) abort();
        const uint32_t flushed = (uint32_t)pieces.size() - stream.before;
        pieces.insert(pieces.end(), buffer + flushed, buffer + stream.written);
        if (step == BlockStep::Done) break;
        memmove(buffer, buffer + 100, window);
        stream.written = window;
        stream.before += 100;
    }
    if (stream.filter == kLzmaX86Filter) {
        X86Unfilter filter;
        X86UnfilterStart(filter);
        X86UnfilterSome(filter, pieces.data(), (uint32_t)pieces.size(), true);
    }
    if (pieces != expected) abort();
}

void Compare(const uint8_t* data, size_t size) {
    if (size < 2 || size > kLargestInput) return;
    const Settings settings = SettingsOf(data[1]);
    const uint8_t* body = data + 2;
    const size_t length = size - 2;
    static std::vector<uint8_t> library(kLargestInput * 2);
    size_t produced = 0;
    if (data[0] & 1) {
        // The library's stream of the input.
        if (length == 0 || !RunLibrary(true, settings, body, length, library.data(), length + length / 2 + 64, produced))
            return;
        std::vector<uint8_t> block = Header((uint32_t)length, JcChecksum(body, (uint32_t)length), settings);
        block.insert(block.end(), library.begin(), library.begin() + produced);
        ExpectDecodes(block, std::vector<uint8_t>(body, body + length), settings.dictionary);
        return;
    }
    // The input as a stream: the size the decoder is told comes from the library's own decode,
    // which must then agree with ours on every accepted stream.
    Settings plain = settings;
    plain.x86 = false;
    const bool libraryEnds = RunLibrary(false, plain, body, length, library.data(), 1 << 16, produced);
    const uint32_t claimed = libraryEnds ? (uint32_t)produced : (uint32_t)(length * 3 + 1);
    std::vector<uint8_t> block = Header(claimed, 0, plain);
    block.insert(block.end(), body, body + length);
    // Exactly the claimed size is open to the decoder.
    static ReusedBuffer buffer(kLargestInput * 3 + 1);
    uint8_t* ours = buffer.Take(claimed ? claimed : 1);
    const uint32_t result = LzmaDecompress(block.data(), (uint32_t)block.size(), ours, claimed);
    if (result != 0 && (!libraryEnds || result != produced || memcmp(ours, library.data(), result) != 0))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Compare(data, size);
    return 0;
}
