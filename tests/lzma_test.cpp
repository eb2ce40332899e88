// The setup's LZMA decoder and x86 unfilter against the system's LZMA library, which encodes the
// streams here and serves as the reference for what they decode to.
#include <gtest/gtest.h>
#include <lzma.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "lzma_compress.h"
#include "package/lzma_decompress.h"
#include "test_support.h"

namespace {

// Settings for the library's raw encoder that are also packed into the block header; the defaults
// are lc 3, lp 0, pb 2 and a 1 MiB dictionary.
struct Coder {
    uint32_t lc = 3, lp = 0, pb = 2;
    uint32_t dictionary = 1u << 20;
    bool x86 = false;
};

// A block of our format around the library's raw stream with the given coder settings.
std::vector<uint8_t> LibraryBlock(const std::vector<uint8_t>& data, const Coder& coder) {
    lzma_options_lzma options;
    // Preset 6 fills in the fields not set below, such as the match finder and mode, so only the
    // four coder settings vary between samples.
    lzma_lzma_preset(&options, 6);
    options.lc = coder.lc;
    options.lp = coder.lp;
    options.pb = coder.pb;
    options.dict_size = coder.dictionary;
    // The chain holds the optional x86 filter, which must come before LZMA1, then LZMA1, then the
    // LZMA_VLI_UNKNOWN entry that ends the list, so three slots are always enough.
    lzma_filter filters[3];
    int count = 0;
    if (coder.x86) filters[count++] = {LZMA_FILTER_X86, nullptr};
    filters[count++] = {LZMA_FILTER_LZMA1, &options};
    filters[count] = {LZMA_VLI_UNKNOWN, nullptr};
    // The output is sized for incompressible input with headroom. For example, 70000 bytes of
    // noise get header + 70000 + 8750 + 4096 bytes, so one LZMA_FINISH call can finish the stream.
    std::vector<uint8_t> block(kLzmaHeaderSize + data.size() + data.size() / 8 + 4096);
    lzma_stream stream = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_raw_encoder(&stream, filters), LZMA_OK);
    stream.next_in = data.data();
    stream.avail_in = data.size();
    stream.next_out = block.data() + kLzmaHeaderSize;
    stream.avail_out = block.size() - kLzmaHeaderSize;
    EXPECT_EQ(lzma_code(&stream, LZMA_FINISH), LZMA_STREAM_END);
    // The buffer is trimmed to the header plus what the encoder actually wrote, so the block ends
    // exactly where the stream ends.
    block.resize(kLzmaHeaderSize + stream.total_out);
    lzma_end(&stream);
    // The header is magic "LZ", the unpacked size at 2, the checksum of the unpacked bytes at 6,
    // the filter byte at 10, the properties byte at 11 and the dictionary size at 12, all
    // little-endian.
    block[0] = 'L';
    block[1] = 'Z';
    StoreLe32(&block[2], (uint32_t)data.size());
    StoreLe32(&block[6], JcChecksum(data.data(), (uint32_t)data.size()));
    block[10] = coder.x86 ? kLzmaX86Filter : kLzmaNoFilter;
    // Properties pack as lc + 9 * (lp + 5 * pb). The defaults give 3 + 9 * 10 = 93, lc 0 / lp 4 /
    // pb 4 gives 9 * 24 = 216, and the largest legal values give 8 + 9 * 24 = 224.
    block[11] = (uint8_t)(coder.lc + 9 * (coder.lp + 5 * coder.pb));
    StoreLe32(&block[12], coder.dictionary);
    return block;
}

// Decodes from and into heap blocks of exactly their size, which the address sanitizer watches.
uint32_t DecodeWhole(const std::vector<uint8_t>& block, std::vector<uint8_t>& out, uint32_t capacity) {
    std::unique_ptr<uint8_t[]> stored(new uint8_t[block.size()]), destination(new uint8_t[capacity]);
    memcpy(stored.get(), block.data(), block.size());
    const uint32_t result = LzmaDecompress(stored.get(), (uint32_t)block.size(), destination.get(), capacity);
    // The decoder's result is the count of bytes it produced, and the tests below expect 0 for a
    // refused block. Only those bytes are copied out.
    out.assign(destination.get(), destination.get() + result);
    return result;
}

// Decodes as the package reader does: the block handed over `inputPiece` bytes at a time, output
// through a buffer of window + room bytes that keeps the window when full, and the filter undone
// on the bytes as they leave. The last step, and every byte in order.
struct Pieces {
    // Malformed until LzmaStart accepts the first piece.
    BlockStep step;
    std::vector<uint8_t> bytes;
};
Pieces DecodePieces(const std::vector<uint8_t>& block, uint32_t window, uint32_t room, uint32_t inputPiece) {
    std::unique_ptr<LzmaStream> stream(new LzmaStream);
    std::unique_ptr<uint8_t[]> input(new uint8_t[inputPiece]), output(new uint8_t[window + room]);
    // The first piece is at most `inputPiece` bytes. If it already holds the whole block, the
    // decoder is told at once that no more input follows.
    size_t taken = std::min<size_t>(inputPiece, block.size());
    memcpy(input.get(), block.data(), taken);
    Pieces pieces = {BlockStep::Malformed, {}};
    if (!LzmaStart(*stream, input.get(), (uint32_t)taken, taken == block.size())) return pieces;
    std::vector<uint8_t> filtered;
    for (;;) {
        pieces.step = LzmaDecodeSome(*stream, output.get(), window + room);
        if (pieces.step == BlockStep::NeedInput) {
            // The unread tail is moved to the front and topped up from the block. The buffer never
            // holds more than `inputPiece` bytes, and never more than what is left of the block.
            const size_t kept = stream->end - stream->next, more = std::min(inputPiece - kept, block.size() - taken);
            memmove(input.get(), stream->next, kept);
            memcpy(input.get() + kept, block.data() + taken, more);
            taken += more;
            stream->next = input.get();
            stream->end = input.get() + kept + more;
            // Once the last block byte is in the buffer, the decoder may treat running out of
            // input as the end rather than asking again.
            stream->inputEnds = taken == block.size();
            continue;
        }
        // Any other step, such as Malformed or TooFar, ends the decode with that step and whatever
        // was collected so far.
        if (pieces.step != BlockStep::Done && pieces.step != BlockStep::NeedRoom) return pieces;
        // `before` counts bytes already dropped from the buffer's front, so this is the offset in
        // the buffer of the first byte not yet copied out. With nothing dropped and nothing copied
        // it is 0.
        const uint32_t flushed = (uint32_t)filtered.size() - stream->before;
        filtered.insert(filtered.end(), output.get() + flushed, output.get() + stream->written);
        if (pieces.step == BlockStep::Done) break;
        // Only the last `window` bytes are kept, because back-references reach at most that far.
        // With window 4096 and room 1, a full buffer of 4097 drops 1 byte.
        const uint32_t drop = stream->written - window;
        // The kept bytes, always exactly `window` of them, move to the front, and `before` grows
        // by the dropped count so that offsets computed above stay right.
        memmove(output.get(), output.get() + drop, stream->written - drop);
        stream->written -= drop;
        stream->before += drop;
    }
    pieces.bytes = filtered;
    // The filter is undone only when the decoder reports the x86 filter for the block, and then on
    // the already decoded bytes.
    if (stream->filter == kLzmaX86Filter) {
        // Through the filter in pieces of 1 to 9 new bytes, as they might leave the buffer.
        X86Unfilter filter;
        X86UnfilterStart(filter);
        std::vector<uint8_t> pending;
        size_t at = 0;
        pieces.bytes.clear();
        // Piece lengths cycle 1, 2, ..., 9, 1, ..., so instructions are split at every possible
        // offset across calls.
        for (uint32_t length = 1; at < filtered.size(); length = length % 9 + 1) {
            const size_t more = std::min<size_t>(length, filtered.size() - at);
            pending.insert(pending.end(), filtered.begin() + at, filtered.begin() + at + more);
            at += more;
            // The unfilter returns how many leading pending bytes it has settled. The rest wait
            // for more bytes, and the final call, with the end flag set, settles the remainder.
            const uint32_t decided = X86UnfilterSome(filter, pending.data(), (uint32_t)pending.size(), at == filtered.size());
            pieces.bytes.insert(pieces.bytes.end(), pending.begin(), pending.begin() + decided);
            pending.erase(pending.begin(), pending.begin() + decided);
        }
    }
    return pieces;
}

// Machine code as a compiler lays it out: a few dozen instruction sequences in varying order, and
// relative calls and jumps to a few dozen functions, whose absolute targets repeat.
std::vector<uint8_t> CodeLike(size_t size, uint32_t seed) {
    // 32 snippets of 8 bytes each; a snippet is the first 3 to 8 bytes of one of them.
    const std::vector<uint8_t> snippets = RandomBytes(32 * 8, seed);
    uint32_t functions[48];
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] { return state = state * 1103515245u + 12345, state >> 8; };
    // Targets fall in [0, size + 0x10000), so some lie past the end of the code.
    for (uint32_t& function : functions) function = next() % (uint32_t)(size + 0x10000);
    std::vector<uint8_t> code;
    // Generation stops while 13 bytes may still be missing, and the resize below pads the
    // remainder.
    while (code.size() + 13 <= size) {
        const uint32_t choice = next();
        // One choice in three emits a call or jump, and bit 8 picks opcode 0xE8 or 0xE9.
        if (choice % 3 == 0) {
            const uint32_t target = functions[(choice >> 4) % 48];
            code.push_back(choice & 0x100 ? 0xE8 : 0xE9);
            // The displacement is relative to the end of the 5-byte instruction. An opcode pushed
            // at offset 100 leaves size 101, so a target of 2000 stores 2000 - 105 = 1895, in
            // little-endian order.
            const uint32_t relative = target - (uint32_t)(code.size() + 4);
            for (int i = 0; i < 4; ++i) code.push_back((uint8_t)(relative >> (8 * i)));
        } else {
            const uint8_t* snippet = &snippets[(choice >> 4) % 32 * 8];
            code.insert(code.end(), snippet, snippet + 3 + (choice >> 12) % 6);
        }
    }
    // Any shortfall is filled with 0xCC bytes.
    code.resize(size, 0xCC);
    return code;
}

struct Sample {
    const char* what;
    std::vector<uint8_t> data;
    Coder coder;
};

std::vector<Sample> Samples() {
    // Mostly zeros, with a nonzero low byte of i at every thousandth position: long runs that
    // still need matches and literals.
    std::vector<uint8_t> runs(300000, 0);
    for (size_t i = 0; i < runs.size(); i += 1000) runs[i] = (uint8_t)i;
    // Each variant differs from the defaults in one respect: the filter, the lc/lp/pb split, or a
    // 4096-byte dictionary.
    Coder plain, x86, wide, narrow, small;
    x86.x86 = true;
    wide.lc = 0;
    wide.lp = 4;
    wide.pb = 4;
    narrow.lc = 4;
    narrow.pb = 0;
    small.dictionary = 4096;
    return {
        {"text", SampleText(200000), plain},
        {"noise", RandomBytes(70000, 3), plain},
        {"runs", runs, plain},
        {"four bytes", {1, 2, 3, 4}, plain},
        {"one byte", {7}, plain},
        {"code through the filter", CodeLike(150000, 5), x86},
        {"code through the filter ending in an opcode", CodeLike(20003, 6), x86},
        {"text through the filter", SampleText(30000), x86},
        {"lc 0, lp 4, pb 4", SampleText(50000), wide},
        {"lc 4, pb 0", CodeLike(50000, 7), narrow},
        {"data five times the dictionary", SampleText(20480), small},
    };
}

TEST(LzmaDecodeTest, DecodesTheLibrarysStreamsWholeAndInPieces) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.what);
        const std::vector<uint8_t> block = LibraryBlock(sample.data, sample.coder);
        std::vector<uint8_t> out;
        // The destination holds exactly the unpacked size, so any write past it is caught.
        ASSERT_EQ(DecodeWhole(block, out, (uint32_t)sample.data.size()), sample.data.size());
        EXPECT_TRUE(out == sample.data);
        // Small pieces of input, a buffer that keeps just the dictionary, and one byte of room.
        const uint32_t window = sample.coder.dictionary;
        for (const uint32_t room : {1u, 777u, 70000u}) {
            // Input arrives a few bytes more than the largest symbol at a time, which forces many
            // NeedInput rounds.
            Pieces pieces = DecodePieces(block, window, room, kLzmaLargestSymbol + 3);
            EXPECT_EQ(pieces.step, BlockStep::Done) << room;
            EXPECT_TRUE(pieces.bytes == sample.data) << room;
        }
    }
}

TEST(LzmaDecodeTest, TheAuthoringToolsBlocksDecode) {
    // The tool's levels, and its choice of the filter by the program's "MZ".
    std::vector<uint8_t> program = CodeLike(100000, 9);
    const std::vector<uint8_t>* const programBytes = &program;
    // A leading "MZ" is what makes the program count as one for SuitsX86Filter, while the text
    // must not.
    program[0] = 'M';
    program[1] = 'Z';
    const std::vector<uint8_t> text = SampleText(100000);
    for (int level : {1, 6, 9}) {
        for (const std::vector<uint8_t>* data : {programBytes, &text}) {
            const bool x86 = SuitsX86Filter(data->data(), (uint32_t)data->size());
            const std::vector<uint8_t> block = LzmaCompress(data->data(), (uint32_t)data->size(), level, x86);
            // The tool records its filter choice at byte 10 of the header.
            EXPECT_EQ(block[10], data == programBytes ? kLzmaX86Filter : kLzmaNoFilter);
            std::vector<uint8_t> out;
            EXPECT_EQ(DecodeWhole(block, out, (uint32_t)data->size()), data->size()) << level;
            EXPECT_TRUE(out == *data) << level;
        }
    }
    // The filter earns its place on code.
    const std::vector<uint8_t> code = CodeLike(200000, 10);
    // With the filter, the block must come out at least 3% shorter than without it.
    EXPECT_LT(LzmaCompress(code.data(), (uint32_t)code.size(), 6, true).size(),
              LzmaCompress(code.data(), (uint32_t)code.size(), 6, false).size() * 97 / 100);
}

// A program goes through the filter only where that makes its block shorter.
TEST(LzmaDecodeTest, ProgramsTakeTheFilterWhereItPays) {
    const std::vector<uint8_t> code = CodeLike(100000, 12);
    // Records whose call-like bytes repeat as they stand, and would each differ converted.
    std::vector<uint8_t> table;
    // 20000 records of 8 bytes each, 160000 bytes in all.
    for (int i = 0; i < 20000; ++i) table.insert(table.end(), {0xE8, 0, 0, 0, 0, 'r', 'e', 'c'});
    const struct Case {
        const char* what;
        const std::vector<uint8_t>* data;
        bool program;
        uint8_t filter;
    } cases[] = {
        {"code", &code, true, kLzmaX86Filter},
        {"a table of call-like records", &table, true, kLzmaNoFilter},
        {"code that is no program", &code, false, kLzmaNoFilter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t size = (uint32_t)c.data->size();
        // For a program, the best block is expected to equal the shorter of the two plain
        // compressions.
        const std::vector<uint8_t> block = LzmaCompressBest(c.data->data(), size, 6, c.program);
        ASSERT_GT(block.size(), kLzmaHeaderSize);
        EXPECT_EQ(block[10], c.filter);
        if (c.program) {
            const size_t filtered = LzmaCompress(c.data->data(), size, 6, true).size();
            const size_t plain = LzmaCompress(c.data->data(), size, 6, false).size();
            EXPECT_EQ(block.size(), std::min(filtered, plain));
            // The two sizes differ, so the expected choice is never a tie.
            EXPECT_NE(filtered, plain);
        }
        std::vector<uint8_t> out;
        EXPECT_EQ(DecodeWhole(block, out, size), size);
        EXPECT_TRUE(out == *c.data);
    }
}

// Every way a block can lie ends as a refusal, within the block and the destination.
TEST(LzmaDecodeTest, RefusesMalformedBlocks) {
    const std::vector<uint8_t> text = SampleText(40000);
    Coder x86;
    x86.x86 = true;
    // `good` uses the default coder, `filtered` the x86 filter over code-like data.
    const std::vector<uint8_t> good = LibraryBlock(text, {}), filtered = LibraryBlock(CodeLike(40000, 11), x86);
    using Change = std::function<void(std::vector<uint8_t>&)>;
    const struct Case {
        const char* what;
        const std::vector<uint8_t>* block;
        Change change;
    } cases[] = {
        {"no magic", &good, [](std::vector<uint8_t>& b) { b[1] = 'C'; }},
        {"unpacked size 0", &good, [](std::vector<uint8_t>& b) { StoreLe32(&b[2], 0); }},
        {"unpacked size one short", &good, [](std::vector<uint8_t>& b) { StoreLe32(&b[2], LoadLe32(&b[2]) - 1); }},
        {"unpacked size one more", &good, [](std::vector<uint8_t>& b) { StoreLe32(&b[2], LoadLe32(&b[2]) + 1); }},
        {"checksum altered", &good, [](std::vector<uint8_t>& b) { b[6] ^= 1; }},
        {"filter unknown", &good, [](std::vector<uint8_t>& b) { b[10] = 2; }},
        {"filter dropped", &filtered, [](std::vector<uint8_t>& b) { b[10] = kLzmaNoFilter; }},
        {"properties beyond 224", &good, [](std::vector<uint8_t>& b) { b[11] = 225; }},
        {"lc + lp above 4", &good, [](std::vector<uint8_t>& b) { b[11] = 3 + 9 * 2; }},
        {"properties changed", &good, [](std::vector<uint8_t>& b) { b[11] = 0; }},
        {"dictionary beyond the limit", &good, [](std::vector<uint8_t>& b) { StoreLe32(&b[12], kLzmaLargestDictionary + 1); }},
        {"dictionary shorter than the distances", &good, [](std::vector<uint8_t>& b) { StoreLe32(&b[12], 64); }},
        {"first coder byte not 0", &good, [](std::vector<uint8_t>& b) { b[kLzmaHeaderSize] = 1; }},
        {"cut in the header", &good, [](std::vector<uint8_t>& b) { b.resize(kLzmaHeaderSize + 4); }},
        {"cut in the middle", &good, [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"cut before the end marker", &good, [](std::vector<uint8_t>& b) { b.resize(b.size() - 6); }},
        {"a byte in the middle altered", &good, [](std::vector<uint8_t>& b) { b[b.size() / 2] ^= 0x40; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = *c.block, out;
        c.change(block);
        // A capacity of 40001 leaves room even for the "one more" size, so every refusal here
        // comes from the block itself.
        EXPECT_EQ(DecodeWhole(block, out, 40001), 0u);
    }
    // Room for less than the unpacked size is refused before anything is decoded.
    std::vector<uint8_t> out;
    // The text is 40000 bytes, one more than this capacity.
    EXPECT_EQ(DecodeWhole(good, out, 39999), 0u);
}

TEST(LzmaDecodeTest, StopsAtAWindowTooShortForTheDistances) {
    const std::vector<uint8_t> text = SampleText(60000);
    const std::vector<uint8_t> block = LibraryBlock(text, {});
    // A 16-byte window cannot hold the text's match distances, while the full 1 MiB window decodes
    // to the end; both read 600 bytes at a time.
    EXPECT_EQ(DecodePieces(block, 16, 512, 600).step, BlockStep::TooFar);
    EXPECT_EQ(DecodePieces(block, 1u << 20, 512, 600).step, BlockStep::Done);
}

}  // namespace
