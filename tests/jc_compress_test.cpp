#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jc_compress.h"
#include "jc_decode_support.h"
#include "jc_match_finder.h"
#include "jc_reference_decoder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Concatenate(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Compresses and decodes again into a buffer of exactly the original size.
void ExpectRoundTrip(const Bytes& data, int level) {
    const uint32_t size = (uint32_t)data.size();
    const Bytes block = JcCompress(data.data(), size, level);
    ASSERT_GE(block.size(), kJcHeaderSize + 4);
    EXPECT_EQ((block.size() - kJcHeaderSize) % 4, 0u);
    uint32_t headerSize, headerChecksum;
    memcpy(&headerSize, &block[2], 4);
    memcpy(&headerChecksum, &block[6], 4);
    EXPECT_EQ(headerSize, size);
    EXPECT_EQ(headerChecksum, JcChecksum(data.data(), size));
    if (size == 0) return;
    const Decoded decoded = Decode(block, size);
    EXPECT_EQ(decoded.result, size);
    EXPECT_TRUE(decoded.destination == data) << "decoded bytes differ";
}

TEST(JcCompressTest, RoundTripsVariedData) {
    Bytes ascending(70000);
    for (size_t i = 0; i < ascending.size(); ++i) ascending[i] = (uint8_t)i;
    Bytes sparse(50000);
    for (size_t i = 0; i < sparse.size(); i += 97) sparse[i] = (uint8_t)(i / 97);
    Bytes highText = SampleText(20000);
    for (uint8_t& byte : highText) byte = (uint8_t)(byte + 128);  // literals all in one 7-bit range, not at 0
    const Bytes farRepeat = RandomBytes(100000, 9);
    const struct {
        const char* name;
        Bytes data;
    } cases[] = {
        {"empty", {}},
        {"one byte", {42}},
        {"two bytes", ToBytes("ab")},
        {"three equal bytes", ToBytes("zzz")},
        {"four bytes", ToBytes("abcd")},
        {"five bytes", ToBytes("abcab")},
        {"zeros", Bytes(100000, 0)},
        {"one repeated byte", Bytes(33333, 0xA5)},
        {"random", RandomBytes(70000, 2)},
        {"text", SampleText(100000)},
        {"text shifted into the upper half", highText},
        {"ascending bytes", ascending},
        {"sparse bytes", sparse},
        {"random block repeated beyond 65536", Concatenate({farRepeat, SampleText(1000), farRepeat})},
        {"random and text interleaved",
         Concatenate({RandomBytes(3000, 6), SampleText(3000), RandomBytes(300, 8), SampleText(5000), Bytes(700, 0)})},
    };
    for (const auto& c : cases) {
        for (int level = 1; level <= 9; ++level) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            ExpectRoundTrip(c.data, level);
        }
    }
}

TEST(JcCompressTest, RoundTripsAtEverySizeAroundWordBoundaries) {
    const Bytes text = SampleText(1100);
    const Bytes random = RandomBytes(1100, 12);
    for (uint32_t size : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 32u, 33u, 255u, 256u, 257u, 511u, 512u, 513u, 1023u, 1024u,
                          1025u}) {
        SCOPED_TRACE(size);
        ExpectRoundTrip(Bytes(text.begin(), text.begin() + size), 9);
        ExpectRoundTrip(Bytes(random.begin(), random.begin() + size), 9);
    }
}

TEST(JcCompressTest, ClampsTheLevel) {
    const Bytes text = SampleText(5000);
    for (int level : {-5, 0, 10, 100}) {
        SCOPED_TRACE(level);
        ExpectRoundTrip(text, level);
    }
}

TEST(JcCompressTest, EmptyInputGivesTheBareEndCode) {
    const Bytes expected = {'J', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(JcCompress(nullptr, 0), expected);
}

TEST(JcCompressTest, CompressesRedundantDataWell) {
    const Bytes text = SampleText(200000);
    const size_t best = JcCompress(text.data(), (uint32_t)text.size(), 9).size();
    const size_t fastest = JcCompress(text.data(), (uint32_t)text.size(), 1).size();
    EXPECT_LT(best, text.size() / 4);
    // Less effort still compresses, if less well.
    EXPECT_LT(fastest, text.size() * 3 / 10);
    EXPECT_LT(best, fastest);

    const Bytes zeros(1000000, 0);
    EXPECT_LT(JcCompress(zeros.data(), (uint32_t)zeros.size()).size(), 100u);

    // The second copy is found 100000 bytes back and costs next to nothing.
    const Bytes random = RandomBytes(100000, 22);
    const Bytes twice = Concatenate({random, random});
    EXPECT_LT(JcCompress(twice.data(), (uint32_t)twice.size()).size(), random.size() * 102 / 100);
}

// Every candidate is a real match as long as the bytes allow; from 4 bytes on, where the tree
// answers, each length comes with the nearest distance that reaches it, as a search of every earlier
// position finds it. The data mixes text, random bytes, repeated pieces and a run of zeros.
TEST(JcCompressTest, MatchFinderGivesTheNearestMatchOfEachLength) {
    const Bytes piece = RandomBytes(300, 31);
    const Bytes data = Concatenate({SampleText(1500), piece, RandomBytes(700, 32), Bytes(200, 0), piece,
                                    SampleText(900), Bytes(piece.begin(), piece.begin() + 150), Bytes(90, 0)});
    const uint32_t size = (uint32_t)data.size();
    const uint32_t nice = 64;
    JcMatchFinder finder(data.data(), size, 1u << 30, nice);
    std::vector<JcMatchCandidate> candidates;
    for (uint32_t position = 0; position < size; ++position) {
        // Skipped positions must still be entered: every third one is.
        if (position % 3 == 2) {
            finder.Skip(position);
            continue;
        }
        finder.Find(position, candidates);
        SCOPED_TRACE(position);
        const uint32_t remaining = size - position;
        // nearest[length]: the distance of the nearest earlier position that matches that long.
        std::vector<uint32_t> nearest(std::min(remaining, nice) + 1, 0);
        for (uint32_t distance = 1; distance <= position; ++distance) {
            const uint32_t length = JcMatchLength(data.data(), position, position - distance, std::min(remaining, nice));
            for (uint32_t reach = length; reach >= 2 && nearest[reach] == 0; --reach) nearest[reach] = distance;
        }
        uint32_t longest = 1;
        while (longest + 1 < nearest.size() && nearest[longest + 1] != 0) ++longest;
        if (longest == 1) longest = 0;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const JcMatchCandidate& candidate = candidates[i];
            ASSERT_TRUE(candidate.distance >= 1 && candidate.distance <= position);
            EXPECT_EQ(JcMatchLength(data.data(), position, position - candidate.distance, remaining), candidate.length);
            if (i > 0) {
                EXPECT_GT(candidate.length, candidates[i - 1].length);
                EXPECT_GT(candidate.distance, candidates[i - 1].distance);
            }
        }
        const uint32_t found = candidates.empty() ? 0 : std::min(candidates.back().length, nice);
        EXPECT_EQ(found, longest);
        for (uint32_t length = 4; length <= longest; ++length) {
            const auto reaching = std::find_if(candidates.begin(), candidates.end(),
                                               [&](const JcMatchCandidate& c) { return c.length >= length; });
            ASSERT_NE(reaching, candidates.end());
            EXPECT_EQ(reaching->distance, nearest[length]) << "length " << length;
        }
    }
}

// 20000 random bytes repeated 4 MB later cost next to nothing: the tree reaches across the whole
// window.
TEST(JcCompressTest, FindsMatchesMegabytesBack) {
    const Bytes random = RandomBytes(4000000, 33);
    const Bytes echoed = Concatenate({random, Bytes(random.begin() + 1000, random.begin() + 21000)});
    const size_t alone = JcCompress(random.data(), (uint32_t)random.size(), 9).size();
    EXPECT_LT(JcCompress(echoed.data(), (uint32_t)echoed.size(), 9).size(), alone + 100);
}

// A block of many megabytes is planned a stretch at a time, each stretch starting in the literal
// state, distance width and last distance that the one before left. The mix repeats with lengths
// that do not divide the stretches, so each kind of data lies across a border somewhere: text,
// noise sent as raw runs, zeros, text in the upper half, and copies from megabytes back.
TEST(JcCompressTest, RoundTripsBlocksOfManyPlanningStretches) {
    Bytes highText = SampleText(170000);
    for (uint8_t& byte : highText) byte = (uint8_t)(byte + 128);
    Bytes data;
    for (uint32_t round = 0; data.size() < 9000000; ++round) {
        const Bytes earlier(data.begin() + data.size() / 3, data.begin() + data.size() / 3 + round * 9001);
        data = Concatenate({data, SampleText(230000 + round * 7919), RandomBytes(190000 + round * 4099, 60 + round),
                            Bytes(70001 + round * 311, 0), highText, earlier});
    }
    for (int level : {1, 9}) {
        SCOPED_TRACE("level " + std::to_string(level));
        ExpectRoundTrip(data, level);
    }
}

// Each of these pieces is 30 bytes long in a far copy and 29 long in a near one, and comes back with
// its 31st byte changed. Taking the nearer, cheaper match first, as the lazy parse does, leaves the
// rest to another far match; the optimal parse takes the far one, so that after the changed byte a
// repeat of its distance carries on.
TEST(JcCompressTest, OptimalParseKeepsTheDistanceThatRepeats) {
    const int kPieces = 200;
    Bytes far, near;
    for (int i = 0; i < kPieces; ++i) {
        const Bytes piece = RandomBytes(60, 100 + i);
        far.insert(far.end(), piece.begin(), piece.end());
        Bytes changed = piece;
        changed[30] = (uint8_t)(changed[30] ^ 0x55);
        near = Concatenate({near, Bytes(piece.begin(), piece.begin() + 29), RandomBytes(40, 1000 + i), changed});
    }
    const Bytes data = Concatenate({far, RandomBytes(1000000, 34), near});
    const size_t lazy = JcCompress(data.data(), (uint32_t)data.size(), 6).size();
    const size_t optimal = JcCompress(data.data(), (uint32_t)data.size(), 9).size();
    // About three bytes a piece; without the repeat in view, less than two.
    EXPECT_LT(optimal + kPieces * 5 / 2, lazy);
    ExpectRoundTrip(data, 9);
}

// Random bytes go out as unbroken chains of runs of 256 raw bytes: the header, a bit per run, the
// bytes short of a whole run at about 9 bits each, and the codes that open and end the stream.
// From 5 KB on that stays under 1 %.
TEST(JcCompressTest, BarelyExpandsIncompressibleData) {
    for (uint32_t size : {5120u + 255u, 20000u, 65536u + 255u, 1u << 20}) {
        const Bytes random = RandomBytes(size, 23 + size);
        const uint32_t bound = kJcHeaderSize + size / 256 / 8 + (size % 256) * 9 / 8 - size % 256 + 8;
        for (int level : {1, 5, 9}) {
            SCOPED_TRACE(std::to_string(size) + " bytes at level " + std::to_string(level));
            const size_t stored = JcCompress(random.data(), size, level).size();
            EXPECT_LE(stored, size + bound);
            EXPECT_LT(stored, size * 1.01);
        }
    }
}

// A lengthened block is one word longer and decodes to the same bytes.
TEST(JcCompressTest, LengthenedBlockDecodesTheSame) {
    for (const Bytes& data : {ToBytes("abcd"), SampleText(3000), RandomBytes(700, 25)}) {
        SCOPED_TRACE(data.size());
        Bytes block = JcCompress(data.data(), (uint32_t)data.size(), 9);
        const size_t length = block.size();
        JcLengthenBlock(block);
        EXPECT_EQ(block.size(), length + 4);
        const Decoded decoded = Decode(block, (uint32_t)data.size());
        EXPECT_EQ(decoded.result, data.size());
        EXPECT_TRUE(decoded.destination == data);
    }
}

// Literals that all fit one 7-bit range take 8 bits each instead of 9.
TEST(JcCompressTest, SendsNarrowLiteralsWithSevenBits) {
    std::mt19937 random(24);
    Bytes narrow(100000);
    for (uint8_t& byte : narrow) byte = (uint8_t)(random() % 128 + 100);
    // Under 8 bits a byte; 9-bit literals or raw runs would take more.
    EXPECT_LT(JcCompress(narrow.data(), (uint32_t)narrow.size()).size(), narrow.size());
    ExpectRoundTrip(narrow, 9);
}

// Counting numbers in text: few repeats of 8 bytes, many short near ones.
Bytes CountingText(uint32_t count) {
    std::string text;
    for (uint32_t i = 1; i <= count; ++i) text += std::to_string(i) + "\n";
    return ToBytes(text);
}

// Data that matching hardly shortens is stored as raw runs without a parse: the block is the
// header, a bit per run and the codes around them, and it decodes with the fast and the plain
// decoder alike; data with enough repeats, even among noise, is still compressed.
TEST(JcCompressTest, StoresIncompressibleDataAsRawRunsThatBothDecodersRead) {
    Bytes zerosAtTheEnd = RandomBytes(40000, 41);
    std::fill(zerosAtTheEnd.end() - 100, zerosAtTheEnd.end(), 0);
    const struct {
        const char* name;
        Bytes data;
        bool stored;
    } cases[] = {
        {"noise, whole runs", RandomBytes(256 * 256, 42), true},
        {"noise with a short tail", RandomBytes(3 << 20 | 77, 43), true},
        {"noise ending in zeros", zerosAtTheEnd, true},
        {"noise at the smallest size for the test", RandomBytes(16 * 1024, 44), true},
        {"counting numbers", CountingText(60000), false},
        {"noise with text in the middle",
         Concatenate({RandomBytes(200000, 45), SampleText(30000), RandomBytes(200000, 46)}), false},
        {"noise repeated", Concatenate({RandomBytes(100000, 47), RandomBytes(100000, 47)}), false},
    };
    for (const auto& c : cases) {
        const uint32_t size = (uint32_t)c.data.size();
        // Chains of runs cost 8 bits to start and one per run; the rest is a switch to width 8
        // and at most 9 bits a byte; the end code and the padding take at most 44 bits.
        const uint32_t runs = size / 256, tail = size % 256;
        const uint64_t storedBits = 8 * (uint64_t)runs * 256 + runs + 8 + (tail ? 9 + 9 * tail : 0) + 44;
        for (int level : {1, 6, 9}) {
            SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
            const Bytes block = JcCompress(c.data.data(), size, level);
            if (c.stored) {
                EXPECT_LE(block.size(), kJcHeaderSize + storedBits / 8);
            } else {
                EXPECT_LT(block.size() + 5000, size);
            }
            const Decoded decoded = Decode(block, size);
            EXPECT_EQ(decoded.result, size);
            EXPECT_TRUE(decoded.destination == c.data);
            Bytes plain(size);
            EXPECT_EQ(JcDecompressReference(block.data(), (uint32_t)block.size(), plain.data(), size), size);
            EXPECT_TRUE(plain == c.data);
        }
    }
}

// A large block reports its progress as it goes, not only at its end; each report counts more
// bytes and the last counts them all.
TEST(JcCompressTest, ReportsProgressWithinALargeBlock) {
    const Bytes text = SampleText(2200000);
    const Bytes noise = RandomBytes(2200000, 48);
    for (const Bytes* data : {&text, &noise}) {
        for (int level : {1, 9}) {
            SCOPED_TRACE(std::string(data == &text ? "text" : "noise") + " at level " + std::to_string(level));
            std::vector<uint32_t> reports;
            const Bytes block = JcCompress(data->data(), (uint32_t)data->size(), level,
                                           [&reports](uint32_t done) { reports.push_back(done); });
            ASSERT_FALSE(reports.empty());
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            EXPECT_EQ(reports.back(), data->size());
            if (data == &text) {
                EXPECT_GE(reports.size(), 3u);
            }
            // The same block as without a listener.
            EXPECT_TRUE(block == JcCompress(data->data(), (uint32_t)data->size(), level));
        }
    }
}

}  // namespace
