#include <stdint.h>
#include <string.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "jc_compress.h"
#include "package/jc_decompress.h"
#include "jc_decode_support.h"
#include "jc_reference_decoder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Assembles a code stream bit by bit, independently of the compressor: each code is written from
// the block format's tables, and the bits are packed into 32-bit little-endian words from bit 31 down.
class StreamBuilder {
public:
    StreamBuilder& Bits(uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) bits_.push_back((value >> bit & 1) != 0);
        return *this;
    }
    StreamBuilder& Gamma(uint32_t value) {
        int top = 31;
        while (!(value >> top & 1)) --top;
        for (int bit = top - 1; bit >= 0; --bit) Bits(value >> bit & 1, 1).Bits(bit > 0, 1);
        return *this;
    }

    StreamBuilder& LiteralWidth(int width, uint8_t base = 0) {
        Bits(0b001, 3).Bits(0, 4).Bits(0, 1).Bits(width - 7, 1);
        if (width == 7) Bits(base, 8);
        literalWidth_ = width;
        return *this;
    }
    StreamBuilder& Literal(uint32_t value) { return Bits(1, 1).Bits(value, literalWidth_); }
    StreamBuilder& Literals(const std::string& text) {
        for (char c : text) Literal((uint8_t)c);
        return *this;
    }
    StreamBuilder& ShortMatch(uint32_t distance, uint32_t length) {
        return Bits(0b000, 3).Bits(distance, 7).Bits(length - 2, 2);
    }
    StreamBuilder& Repeat(uint32_t length) { return Bits(0b01, 2).Gamma(2).Gamma(length); }
    // `sentLength` is the length field as sent, before the decoder adds the distance bonus.
    StreamBuilder& LongMatch(uint32_t distance, uint32_t sentLength) {
        Bits(0b01, 2).Gamma((distance >> distanceWidth_) + 3);
        return Bits(distance & ((1u << distanceWidth_) - 1), distanceWidth_).Gamma(sentLength);
    }
    StreamBuilder& DistanceWidth(uint32_t selector, uint32_t width) {
        distanceWidth_ = width;
        return Bits(0b000, 3).Bits(0, 7).Bits(selector, 2).Bits(width, selector + 3);
    }
    StreamBuilder& ZeroByte() { return Bits(0b001, 3).Bits(1, 4); }
    StreamBuilder& NearCopy(uint32_t distance) { return Bits(0b001, 3).Bits(distance + 1, 4); }
    // Runs of 256 raw bytes each; bytes.size() must be a multiple of 256.
    StreamBuilder& LiteralRuns(const Bytes& bytes) {
        Bits(0b001, 3).Bits(0, 4).Bits(1, 1);
        for (size_t i = 0; i < bytes.size(); ++i) {
            Bits(bytes[i], 8);
            if (i % 256 == 255) Bits(i + 1 < bytes.size(), 1);
        }
        return *this;
    }
    StreamBuilder& End() { return Bits(0, 12); }

    Bytes Block(uint32_t unpackedSize, uint32_t checksum = 0) const {
        Bytes block = {'J', 'C'};
        PutLe32(block, unpackedSize);
        PutLe32(block, checksum);
        for (size_t start = 0; start < bits_.size(); start += 32) {
            uint32_t word = 0;
            for (size_t i = 0; i < 32; ++i) {
                if (start + i < bits_.size() && bits_[start + i]) word |= 0x80000000u >> i;
            }
            PutLe32(block, word);
        }
        return block;
    }

private:
    static void PutLe32(Bytes& out, uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back((uint8_t)(value >> shift));
    }

    std::vector<bool> bits_;
    int literalWidth_ = 8;
    uint32_t distanceWidth_ = 8;
};

// The bytes a long match appends: copied front to back, so a short distance repeats.
Bytes AppendCopy(Bytes bytes, uint32_t distance, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) bytes.push_back(bytes[bytes.size() - distance]);
    return bytes;
}

TEST(JcChecksumTest, MatchesKnownValues) {
    const struct {
        Bytes data;
        uint32_t checksum;
    } cases[] = {
        {ToBytes("aaaa"), 0xA3A3A3A2},
        {ToBytes("abcd"), 0xACA5A6A2},
        {ToBytes("abcde"), 0xD8C2CCC1},  // words at byte 0 and byte 1
        {ToBytes("abcdefgh"), 0xC5C3C1CC},
        {ToBytes("abcdefghi"), 0xFDFCE7FF},   // the last word overlaps the one before by 3 bytes
        {ToBytes("abcdefghij"), 0xE4FFFAFC},  // ... and by 2 bytes
        {Bytes(4, 0xFF), 0xFFFFFFFF},         // the rotated word plus 1 wraps to 0
        {Bytes(7, 0xFF), 0xFFFFFFFE},
        {ToBytes("abc"), 0},
        {Bytes(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(JcChecksum(c.data.data(), (uint32_t)c.data.size()), c.checksum);
    }
}

TEST(JcDecompressTest, DecodesTheReferenceBlock) {
    const Bytes block = {0x4A, 0x43, 0x04, 0x00, 0x00, 0x00, 0xA2, 0xA3, 0xA3,
                         0xA3, 0x14, 0x40, 0xD8, 0x20, 0x00, 0x00, 0x00, 0x00};
    const Decoded decoded = Decode(block, 4);
    EXPECT_EQ(decoded.result, 4u);
    EXPECT_EQ(decoded.destination, ToBytes("aaaa"));
    // The same codes from the test's own stream builder give the same bytes.
    EXPECT_EQ(StreamBuilder().LiteralWidth(8).Literal('a').ShortMatch(1, 3).End().Block(4, 0xA3A3A3A2), block);
}

// Each code form on its own, including the rules about the last distance that tie them together.
TEST(JcDecompressTest, DecodesEveryCodeForm) {
    const struct {
        const char* name;
        std::function<void(StreamBuilder&)> build;
        Bytes expected;
    } cases[] = {
        {"literals of width 8", [](StreamBuilder& s) { s.LiteralWidth(8).Literals("Hi!\xFF"); }, ToBytes("Hi!\xFF")},
        {"literals of width 7 add the base",
         [](StreamBuilder& s) { s.LiteralWidth(7, 10).Literal(0).Literal(127).Literal(55); },
         Bytes{10, 137, 65}},
        {"a width-7 literal wraps around 256",
         [](StreamBuilder& s) { s.LiteralWidth(7, 200).Literal(100).Literal(0); }, Bytes{44, 200}},
        {"a width-8 code resets the base",
         [](StreamBuilder& s) { s.LiteralWidth(7, 10).Literal(1).LiteralWidth(8).Literal(1); }, Bytes{11, 1}},
        {"short matches of length 2 to 5",
         [](StreamBuilder& s) {
             s.LiteralWidth(8).Literals("abc").ShortMatch(3, 2).ShortMatch(1, 5).ShortMatch(8, 3).ShortMatch(2, 4);
         },
         ToBytes("abcabbbbbbcababab")},
        {"a repeat before any match copies from distance 1",
         [](StreamBuilder& s) { s.LiteralWidth(8).Literal('x').Repeat(3); }, ToBytes("xxxx")},
        {"a short match sets the distance that a repeat uses",
         [](StreamBuilder& s) { s.LiteralWidth(8).Literals("abc").ShortMatch(3, 2).Repeat(4); },
         ToBytes("abcabcabc")},
        {"a long match sets the distance that a repeat uses",
         [](StreamBuilder& s) {
             s.LiteralWidth(8).Literals("0123456789").DistanceWidth(1, 2).LongMatch(7, 2).Literal('-').Repeat(2);
         },
         ToBytes("0123456789345678-34")},
        {"a one-byte copy leaves the last distance alone",
         [](StreamBuilder& s) { s.LiteralWidth(8).Literals("abc").ShortMatch(2, 2).NearCopy(5).Repeat(2); },
         ToBytes("abcbcaca")},
        {"one-byte copies reach 1 to 14 back",
         [](StreamBuilder& s) { s.LiteralWidth(8).Literals("ABCDEFGHIJKLMN").NearCopy(14).NearCopy(1).NearCopy(3); },
         ToBytes("ABCDEFGHIJKLMNAAN")},
        {"zero bytes need no literal width", [](StreamBuilder& s) { s.ZeroByte().ZeroByte().Repeat(2); },
         Bytes(4, 0)},
        {"a long match at a distance that needs the gamma part",
         [](StreamBuilder& s) { s.LiteralRuns(RandomBytes(512, 1)).LongMatch(300, 2); },
         AppendCopy(RandomBytes(512, 1), 300, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder stream;
        c.build(stream);
        const uint32_t size = (uint32_t)c.expected.size();
        const Decoded decoded = Decode(stream.End().Block(size, JcChecksum(c.expected.data(), size)), size);
        EXPECT_EQ(decoded.result, size);
        EXPECT_EQ(decoded.destination, c.expected);
    }
}

// A long match sent with length 3 copies 7 bytes at distance 127, 3 at 128, and so on across every
// edge between the distance bands.
TEST(JcDecompressTest, AddsTheLengthBonusOfEachDistanceBand) {
    const struct {
        uint32_t distance;
        uint32_t bonus;
    } cases[] = {{127, 4}, {128, 0}, {638, 0}, {639, 1}, {14334, 1}, {14335, 2}, {65535, 2}, {65536, 3}};
    const Bytes history = RandomBytes(65536, 7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        const uint32_t sentLength = 3;
        const Bytes expected = AppendCopy(history, c.distance, sentLength + c.bonus);
        const uint32_t size = (uint32_t)expected.size();
        const Bytes block =
            StreamBuilder().LiteralRuns(history).LongMatch(c.distance, sentLength).End().Block(size, JcChecksum(expected.data(), size));
        const Decoded decoded = Decode(block, size);
        EXPECT_EQ(decoded.result, size);
        EXPECT_EQ(decoded.destination, expected);
    }
}

TEST(JcDecompressTest, UsesTheDistanceWidthThatTheStreamSets) {
    const struct {
        uint32_t selector;
        uint32_t width;
        uint32_t distance;
    } cases[] = {{1, 4, 37}, {1, 15, 1000}, {2, 20, 700}, {2, 5, 300}, {3, 31, 640}, {3, 1, 129}};
    const Bytes history = RandomBytes(1024, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        const Bytes expected = AppendCopy(history, c.distance, 9);
        const uint32_t size = (uint32_t)expected.size();
        const Bytes block = StreamBuilder()
                                .LiteralRuns(history)
                                .DistanceWidth(c.selector, c.width)
                                .LongMatch(c.distance, 9 - JcLengthBonus(c.distance))
                                .End()
                                .Block(size, JcChecksum(expected.data(), size));
        const Decoded decoded = Decode(block, size);
        EXPECT_EQ(decoded.result, size);
        EXPECT_EQ(decoded.destination, expected);
    }
}

TEST(JcDecompressTest, StartsEveryBlockWithDistanceWidth8) {
    const Bytes history = RandomBytes(512, 5);
    const Bytes expected = AppendCopy(history, 300, 4);
    const uint32_t size = (uint32_t)expected.size();
    const uint32_t checksum = JcChecksum(expected.data(), size);
    // A decoder that carried the width of the block before over would read this distance at width 4.
    const Bytes atWidth8 = StreamBuilder().LiteralRuns(history).LongMatch(300, 4).End().Block(size, checksum);
    const Bytes settingWidth4 =
        StreamBuilder().LiteralRuns(history).DistanceWidth(1, 4).LongMatch(300, 4).End().Block(size, checksum);
    EXPECT_EQ(Decode(settingWidth4, size).result, size);
    EXPECT_EQ(Decode(atWidth8, size).destination, expected);
}

TEST(JcDecompressTest, KeepsLiteralRunsFreeOfTheBase) {
    Bytes runs(512);
    for (size_t i = 0; i < runs.size(); ++i) runs[i] = (uint8_t)(i * 7);
    // A run may open the stream; a continue bit follows each run, even the first.
    Bytes expected = runs;
    expected.push_back(10 + 5);
    expected.insert(expected.end(), runs.begin(), runs.begin() + 256);
    const uint32_t size = (uint32_t)expected.size();
    const Bytes block = StreamBuilder()
                            .LiteralRuns(runs)
                            .LiteralWidth(7, 10)
                            .Literal(5)
                            .LiteralRuns(Bytes(runs.begin(), runs.begin() + 256))
                            .End()
                            .Block(size, JcChecksum(expected.data(), size));
    const Decoded decoded = Decode(block, size);
    EXPECT_EQ(decoded.result, size);
    EXPECT_EQ(decoded.destination, expected);
}

TEST(JcDecompressTest, ChecksTheChecksumOnlyWhenItIsSet) {
    const Bytes text = ToBytes("hello");
    auto blockWith = [](const Bytes& bytes, uint32_t checksum) {
        StreamBuilder stream;
        stream.LiteralWidth(8);
        for (uint8_t byte : bytes) stream.Literal(byte);
        return stream.End().Block((uint32_t)bytes.size(), checksum);
    };
    const uint32_t checksum = JcChecksum(text.data(), 5);

    EXPECT_EQ(Decode(blockWith(text, checksum), 5).result, 5u);
    EXPECT_EQ(Decode(blockWith(text, 0), 5).result, 5u);
    // A mismatch fails the block but leaves the decoded bytes in place.
    const Decoded mismatch = Decode(blockWith(text, checksum ^ 1), 5);
    EXPECT_EQ(mismatch.result, 0u);
    EXPECT_EQ(mismatch.destination, text);
    // Fewer than 4 bytes have checksum 0, so any other value fails.
    EXPECT_EQ(Decode(blockWith(ToBytes("abc"), 1), 3).result, 0u);
    EXPECT_EQ(Decode(blockWith(ToBytes("abc"), 0), 3).result, 3u);
}

// Blocks that must be refused: each returns 0, and the sanitizers check that none is read or
// written out of bounds. `untouched` cases must not write to the destination at all.
TEST(JcDecompressTest, RefusesMalformedBlocks) {
    const Bytes valid = StreamBuilder().LiteralWidth(8).Literals("abcdef").Repeat(6).End().Block(12);
    auto stream = [](std::function<void(StreamBuilder&)> build, uint32_t size) {
        StreamBuilder builder;
        build(builder);
        return builder.Block(size);
    };
    Bytes wrongMagic = valid;
    wrongMagic[1] = 'D';
    Bytes hugeSize = valid;
    hugeSize[5] = 0x80;
    const struct {
        const char* name;
        Bytes block;
        uint32_t capacity;
        bool untouched;
    } cases[] = {
        {"no magic", wrongMagic, 12, true},
        {"shorter than a header", Bytes(valid.begin(), valid.begin() + 9), 12, true},
        {"unpacked size above the capacity", valid, 11, true},
        {"unpacked size far above the capacity", hugeSize, 12, true},
        {"unpacked size 0", stream([](StreamBuilder& s) { s.End(); }, 0), 16, true},
        {"stream cut before its last word", Bytes(valid.begin(), valid.end() - 4), 12, false},
        {"stream cut inside a word", Bytes(valid.begin(), valid.end() - 1), 12, false},
        {"header only", Bytes(valid.begin(), valid.begin() + 10), 12, false},
        // 89 bits of codes: the 7 zero bits that fill the last word are too few for an end code.
        {"no end code before the block ends",
         stream([](StreamBuilder& s) { s.LiteralWidth(8).Literals("abcdef").Repeat(6).Literals("gh"); }, 14), 14, false},
        {"end code before the unpacked size", stream([](StreamBuilder& s) { s.LiteralWidth(8).Literals("ab").End(); }, 3),
         3, false},
        {"only an end code for a non-empty block", stream([](StreamBuilder& s) { s.End(); }, 1), 1, false},
        {"literal before any literal width", stream([](StreamBuilder& s) { s.Literal('a').End(); }, 1), 1, false},
        {"literal beyond the unpacked size", stream([](StreamBuilder& s) { s.LiteralWidth(8).Literals("abc").End(); }, 2),
         2, false},
        {"match beyond the unpacked size",
         stream([](StreamBuilder& s) { s.LiteralWidth(8).Literal('a').ShortMatch(1, 5).End(); }, 5), 5, false},
        {"zero byte beyond the unpacked size", stream([](StreamBuilder& s) { s.ZeroByte().ZeroByte().End(); }, 1), 1, false},
        {"literal run beyond the unpacked size", stream([](StreamBuilder& s) { s.LiteralRuns(Bytes(256, 1)).End(); }, 255),
         255, false},
        {"short match before the start",
         stream([](StreamBuilder& s) { s.LiteralWidth(8).Literal('a').ShortMatch(2, 2).End(); }, 3), 3, false},
        {"repeat of distance 1 at the start", stream([](StreamBuilder& s) { s.Repeat(2).End(); }, 2), 2, false},
        {"one-byte copy before the start",
         stream([](StreamBuilder& s) { s.LiteralWidth(8).Literals("ab").NearCopy(3).End(); }, 3), 3, false},
        {"long match one byte before the start",
         stream([](StreamBuilder& s) { s.LiteralRuns(Bytes(256, 1)).LongMatch(257, 2).End(); }, 258), 258, false},
        {"long match at distance 0",
         stream([](StreamBuilder& s) { s.LiteralWidth(8).Literal('a').DistanceWidth(1, 4).LongMatch(0, 2).End(); }, 7), 7,
         false},
        {"distance width 0", stream([](StreamBuilder& s) { s.ZeroByte().DistanceWidth(1, 0).Repeat(2).End(); }, 3), 3,
         false},
        {"distance width 32", stream([](StreamBuilder& s) { s.ZeroByte().DistanceWidth(3, 32).Repeat(2).End(); }, 3), 3,
         false},
        // The sizes of these two fit what a decoder would write if the number wrapped around.
        {"distance beyond 32 bits",
         stream([](StreamBuilder& s) { s.ZeroByte().DistanceWidth(2, 31).Bits(0b01, 2).Gamma(5).Bits(1, 31).Gamma(2).End(); },
                7),
         7, false},
        {"gamma longer than 32 bits",
         stream(
             [](StreamBuilder& s) {
                 s.ZeroByte().Bits(0b01, 2).Gamma(2);
                 for (int i = 0; i < 40; ++i) s.Bits(1, 1).Bits(1, 1);
                 s.Bits(0, 1).Bits(0, 1).End();
             },
             8),
         8, false},
        {"length plus bonus beyond 32 bits",
         stream([](StreamBuilder& s) { s.LiteralWidth(8).Literal('a').Repeat(2).LongMatch(1, 0xFFFFFFFE).End(); }, 5), 5,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.block, c.capacity);
        EXPECT_EQ(decoded.result, 0u);
        if (c.untouched) {
            EXPECT_EQ(decoded.destination, Bytes(c.capacity, kFill));
        }
    }
}

// The fast decoder against the plain one: the same result and, where a block decodes, the same
// bytes, into destinations of exactly the unpacked size.
void ExpectSameAsReference(const Bytes& block, uint32_t capacity) {
    const Decoded fast = Decode(block, capacity);
    std::unique_ptr<uint8_t[]> expected(new uint8_t[capacity]);
    const uint32_t result = JcDecompressReference(block.data(), (uint32_t)block.size(), expected.get(), capacity);
    ASSERT_EQ(fast.result, result);
    if (result != 0) {
        EXPECT_TRUE(memcmp(fast.destination.data(), expected.get(), capacity) == 0) << "decoded bytes differ";
    }
}

// Matches of every distance and length around the sizes of the wide copies, ending at every
// distance from the end of the output: the wide copies must give the byte-by-byte result and must
// not run past the unpacked size.
TEST(JcDecompressTest, CopiesMatchesOfEveryShapeAsByteByByte) {
    const Bytes start = RandomBytes(256, 31);
    for (uint32_t distance : {1u, 2u, 3u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 100u, 256u}) {
        for (uint32_t length : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 100u, 1000u}) {
            for (uint32_t after : {0u, 1u, 6u, 7u, 8u, 14u, 15u, 16u}) {
                SCOPED_TRACE("distance " + std::to_string(distance) + ", length " + std::to_string(length) +
                             ", then " + std::to_string(after) + " bytes");
                StreamBuilder stream;
                stream.LiteralRuns(start);
                // Each length in the form that can send it: one byte only as the one-byte copy, up to
                // 5 bytes from up to 127 back as a short match, the rest as a long match.
                if (length == 1) {
                    if (distance > 14) continue;
                    stream.NearCopy(distance);
                } else if (length <= 5 && distance <= 127) {
                    stream.ShortMatch(distance, length);
                } else {
                    stream.LongMatch(distance, length - JcLengthBonus(distance));
                }
                Bytes expected = AppendCopy(start, distance, length);
                stream.LiteralWidth(8);
                for (uint32_t i = 0; i < after; ++i) {
                    stream.Literal((uint8_t)(i * 37));
                    expected.push_back((uint8_t)(i * 37));
                }
                const uint32_t size = (uint32_t)expected.size();
                const Bytes block = stream.End().Block(size, JcChecksum(expected.data(), size));
                const Decoded decoded = Decode(block, size);
                EXPECT_EQ(decoded.result, size);
                EXPECT_TRUE(decoded.destination == expected);
                ExpectSameAsReference(block, size);
            }
        }
    }
}

// Blocks the compressor makes of varied data, and the same blocks damaged: bits flipped, words
// cut off, the unpacked size changed. Both decoders must agree on each.
TEST(JcDecompressTest, AgreesWithThePlainDecoderOnDamagedBlocks) {
    Bytes mixed = SampleText(30000);
    const Bytes noise = RandomBytes(5000, 32);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 3000, 0);
    const Bytes text = SampleText(30000);
    mixed.insert(mixed.end(), text.begin(), text.end());
    std::mt19937 random(33);
    for (int level : {1, 9}) {
        const Bytes block = JcCompress(mixed.data(), (uint32_t)mixed.size(), level);
        const uint32_t size = (uint32_t)mixed.size();
        ExpectSameAsReference(block, size);
        for (int trial = 0; trial < 300; ++trial) {
            SCOPED_TRACE("level " + std::to_string(level) + ", trial " + std::to_string(trial));
            Bytes damaged = block;
            switch (trial % 3) {
                case 0:
                    for (int flips = 0; flips <= trial % 7; ++flips) {
                        const size_t bit = kJcHeaderSize * 8 + random() % ((damaged.size() - kJcHeaderSize) * 8);
                        damaged[bit / 8] ^= (uint8_t)(1 << bit % 8);
                    }
                    break;
                case 1:
                    damaged.resize(kJcHeaderSize + random() % (damaged.size() - kJcHeaderSize));
                    break;
                case 2:
                    // Checksum off, so that a stream that still decodes shows its bytes.
                    memset(&damaged[6], 0, 4);
                    damaged[kJcHeaderSize + random() % (damaged.size() - kJcHeaderSize)] ^= (uint8_t)(1 + random() % 255);
                    break;
            }
            ExpectSameAsReference(damaged, size);
        }
    }
}

TEST(JcDecompressTest, RefusesMissingPointers) {
    const Bytes block = StreamBuilder().ZeroByte().End().Block(1);
    uint8_t destination = kFill;
    EXPECT_EQ(JcDecompress(nullptr, (uint32_t)block.size(), &destination, 1), 0u);
    EXPECT_EQ(JcDecompress(block.data(), (uint32_t)block.size(), nullptr, 1), 0u);
    EXPECT_EQ(destination, kFill);
    EXPECT_EQ(JcDecompress(block.data(), (uint32_t)block.size(), &destination, 1), 1u);
    EXPECT_EQ(destination, 0);
}

}  // namespace

namespace {

// Sizes of window, room and input piece: the smallest that the reader allows, a few odd ones, and
// one that holds everything.
struct PieceSizes {
    uint32_t window, room, inputPiece;
};
const PieceSizes kPieceSizes[] = {{16, 512, 600}, {1000, 777, 601}, {5003, 4099, 4096}, {1u << 20, 1u << 20, 1u << 20}};

// Blocks of every code form and of the compressor, decoded in pieces of many sizes: the same bytes
// and checksum as decoding them whole, or TooFar where a match reaches beyond the window kept.
TEST(JcDecodeSomeTest, DecodesInPiecesAsWhole) {
    Bytes mixed = SampleText(40000);
    const Bytes noise = RandomBytes(3000, 34);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 5000, 0);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    std::vector<Bytes> blocks = {JcCompress(mixed.data(), (uint32_t)mixed.size(), 1),
                                 JcCompress(mixed.data(), (uint32_t)mixed.size(), 9)};
    // Long matches and runs that cross many pieces, a repeat, near copies and literals of width 7.
    const Bytes start = RandomBytes(1024, 35);
    Bytes expected = AppendCopy(start, 1000, 6000);
    StreamBuilder stream;
    stream.LiteralRuns(start).LongMatch(1000, 6000 - JcLengthBonus(1000)).Repeat(3000).NearCopy(3).ZeroByte();
    expected = AppendCopy(expected, 1000, 3000);
    expected = AppendCopy(expected, 3, 1);
    expected.push_back(0);
    stream.LiteralWidth(7, 100).Literal(5).Literal(127).ShortMatch(100, 5);
    expected.push_back(105);
    expected.push_back(227);
    expected = AppendCopy(expected, 100, 5);
    blocks.push_back(stream.End().Block((uint32_t)expected.size(), JcChecksum(expected.data(), (uint32_t)expected.size())));
    for (const Bytes& block : blocks) {
        const uint32_t size = LoadLe32(block.data() + 2);
        const Decoded whole = Decode(block, size);
        ASSERT_EQ(whole.result, size);
        for (const PieceSizes& sizes : kPieceSizes) {
            SCOPED_TRACE("block of " + std::to_string(size) + " bytes, window " + std::to_string(sizes.window) +
                         ", room " + std::to_string(sizes.room) + ", input " + std::to_string(sizes.inputPiece));
            const PieceDecoded pieces = DecodeInPieces(block, sizes.window, sizes.room, sizes.inputPiece);
            if (pieces.step == BlockStep::TooFar) {
                EXPECT_LT(sizes.window, size);
                continue;
            }
            ASSERT_EQ(pieces.step, BlockStep::Done);
            EXPECT_TRUE(pieces.bytes == whole.destination);
            EXPECT_TRUE(pieces.checksumHolds);
        }
    }
    // The hand-made block reaches 1000 bytes back: a window of 1000 decodes it, 16 does not.
    EXPECT_EQ(DecodeInPieces(blocks.back(), 1000, 512, 600).step, BlockStep::Done);
    EXPECT_EQ(DecodeInPieces(blocks.back(), 16, 512, 600).step, BlockStep::TooFar);
}

// Damaged blocks decoded in pieces: never a byte beyond the unpacked size, and refused (malformed,
// or a checksum that fails) whenever decoding them whole refuses them; a stream that reaches before
// its own start is malformed, not too far.
TEST(JcDecodeSomeTest, RefusesWhatWholeDecodingRefuses) {
    const Bytes text = SampleText(20000);
    const Bytes block = JcCompress(text.data(), (uint32_t)text.size(), 9);
    std::mt19937 random(36);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        Bytes damaged = block;
        if (trial % 2) {
            damaged.resize(kJcHeaderSize + random() % (damaged.size() - kJcHeaderSize));
        } else {
            damaged[kJcHeaderSize + random() % (damaged.size() - kJcHeaderSize)] ^= (uint8_t)(1 + random() % 255);
        }
        const bool wholeHolds = Decode(damaged, (uint32_t)text.size()).result != 0;
        const PieceDecoded pieces = DecodeInPieces(damaged, 4096, 1000, 700);
        EXPECT_LE(pieces.bytes.size(), text.size());
        const bool piecesHold = pieces.step == BlockStep::Done && pieces.checksumHolds;
        if (pieces.step != BlockStep::TooFar) {
            EXPECT_EQ(piecesHold, wholeHolds);
        }
    }
    const Bytes beforeTheStart = StreamBuilder().LiteralWidth(8).Literals("ab").ShortMatch(3, 2).End().Block(4);
    EXPECT_EQ(DecodeInPieces(beforeTheStart, 16, 512, 600).step, BlockStep::Malformed);
}

}  // namespace
