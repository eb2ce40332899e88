// The checks and the TGA decoder of the wizard's image files: every format, depth and origin that
// loads, and hostile files (cut short, lying sizes and offsets, huge or zero dimensions, unknown
// types) that must be refused without a read outside the bytes (the host build runs these under
// the address sanitizer, each file in a buffer of its exact size).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "image_samples.h"
#include "wizard/image_files.h"

namespace {

// A pixel of the decoded image, counted from the top left, as 0xAARRGGBB.
struct PixelCheck {
    uint32_t x;
    uint32_t y;
    uint32_t argb;
};

struct ValidCase {
    std::string name;
    Bytes file;
    ImageKind kind;
    uint32_t width;
    uint32_t height;
    size_t dataAt;  // where the checked data begin in the file
    size_t bitsAt;  // bitmaps: where the rows begin
    std::vector<PixelCheck> pixels;
    bool everyByteNeeded = true;  // false when the file holds bytes that the image does not use
};

// The buffer starts filled with 0xEE so that pixels the decoder never writes stand out; a 2 x 2
// image needs 16 bytes, and the size is multiplied in size_t.
std::vector<uint8_t> Decode(const ImageFile& image) {
    std::vector<uint8_t> pixels((size_t)image.width * image.height * 4, 0xEE);
    // An empty result stands for a refused image, so callers need no separate flag.
    if (!DecodeTga(image, pixels.data())) pixels.clear();
    return pixels;
}

// Whether the file gives an image: checked and, for a TGA image, decoded.
bool Loads(const Bytes& file) {
    ImageFile image;
    Bytes exact(file);  // a buffer of its own, so that the sanitizer sees a read past the end
    // Bitmaps and icons count as loaded once the reader accepts them; only TGA images must decode
    // as well.
    if (!ReadImageFile(exact.data(), (uint32_t)exact.size(), image)) return false;
    return image.kind != ImageKind::Tga || !Decode(image).empty();
}

// Fills a DibShape in field order; a negative height describes a top-down bitmap, which the reader
// reports with a positive height, and 40 is the size of the plain info header.
DibShape Shape(int32_t width, int32_t height, uint16_t depth, uint32_t compression = 0, uint32_t colours = 0,
             uint32_t headerSize = 40) {
    return DibShape{width, height, depth, compression, colours, headerSize};
}

const uint32_t A = 0xFF112233, B = 0xFF445566, C = 0xFF778899, D = 0xFFAABBCC;

// The bitmap offsets follow from the layout: a 14-byte file header, a 40-byte info header and then
// the palette, so 8 bits with the full palette start the rows at 54 + 256 x 4 = 1078, two colours
// at 62, and three bit-field masks at 66; v4 and v5 headers give 14 + 108 and 14 + 124.
std::vector<ValidCase> ValidCases() {
    // Icons begin with a 6-byte header and a 16-byte entry per image, so one image starts at 22;
    // the second of two starts after 38 + 40 header bytes, 16 x 16 x 4 pixel bytes and 16 mask
    // rows of 4 bytes. TGA pixels start after the 18-byte header, plus the ID field and the colour
    // map when present (5 + 3 x 3 bytes).
    std::vector<ValidCase> cases = {
        {"bmp24 bottom-up, padded rows", BitmapFile(Shape(3, 2, 24)), ImageKind::Bitmap, 3, 2, 14, 54, {}},
        {"bmp32 top-down", BitmapFile(Shape(2, -3, 32)), ImageKind::Bitmap, 2, 3, 14, 54, {}},
        {"bmp8 whole palette", BitmapFile(Shape(5, 2, 8)), ImageKind::Bitmap, 5, 2, 14, 54 + 1024, {}},
        {"bmp8 two colours", BitmapFile(Shape(5, 2, 8, 0, 2)), ImageKind::Bitmap, 5, 2, 14, 54 + 8, {}},
        {"bmp4", BitmapFile(Shape(3, 3, 4)), ImageKind::Bitmap, 3, 3, 14, 54 + 64, {}},
        {"bmp1", BitmapFile(Shape(33, 2, 1)), ImageKind::Bitmap, 33, 2, 14, 54 + 8, {}},
        {"bmp16 with palette", BitmapFile(Shape(3, 2, 16, 0, 4)), ImageKind::Bitmap, 3, 2, 14, 54 + 16, {}},
        {"bmp16 bit fields", BitmapFile(Shape(3, 2, 16, 3)), ImageKind::Bitmap, 3, 2, 14, 54 + 12, {}},
        {"bmp32 bit fields, v5 header", BitmapFile(Shape(2, 2, 32, 3, 0, 124)), ImageKind::Bitmap, 2, 2, 14, 138, {}},
        {"bmp24 v4 header", BitmapFile(Shape(2, 2, 24, 0, 0, 108)), ImageKind::Bitmap, 2, 2, 14, 122, {}},
        {"bmp rle8", BitmapFile(Shape(6, 3, 8, 1)), ImageKind::Bitmap, 6, 3, 14, 54 + 1024, {}},
        {"bmp rle4", BitmapFile(Shape(6, 3, 4, 2)), ImageKind::Bitmap, 6, 3, 14, 54 + 64, {}},
        {"bmp widest", BitmapFile(Shape(4096, 1, 1)), ImageKind::Bitmap, 4096, 1, 14, 62, {}},
        {"bmp tallest", BitmapFile(Shape(1, -4096, 8, 0, 1)), ImageKind::Bitmap, 1, 4096, 14, 58, {}},
        {"ico one image", IconFile({Shape(16, 16, 32)}), ImageKind::Icon, 16, 16, 22, 0, {}},
        {"ico the 32 x 32 image, stored second", IconFile({Shape(16, 16, 32), Shape(32, 32, 8)}), ImageKind::Icon, 32, 32,
         38 + 40 + 16 * 16 * 4 + 16 * 4, 0, {}},
        {"ico without 32 x 32: the first", IconFile({Shape(48, 48, 24), Shape(16, 16, 4)}), ImageKind::Icon, 48, 48, 38,
         0, {}, false},
        {"ico 1 bit", IconFile({Shape(32, 32, 1)}), ImageKind::Icon, 32, 32, 22, 0, {}},
        {"tga24 bottom-left", TgaFile({}, {A, B, C, D}), ImageKind::Tga, 2, 2, 18, 0,
         {{0, 0, C}, {1, 0, D}, {0, 1, A}, {1, 1, B}}},
        {"tga24 top-left", TgaFile({.descriptor = 0x20}, {A, B, C, D}), ImageKind::Tga, 2, 2, 18, 0,
         {{0, 0, A}, {1, 0, B}, {0, 1, C}, {1, 1, D}}},
        {"tga24 top-right", TgaFile({.descriptor = 0x30}, {A, B, C, D}), ImageKind::Tga, 2, 2, 18, 0,
         {{0, 0, B}, {1, 0, A}, {0, 1, D}, {1, 1, C}}},
        {"tga24 bottom-right", TgaFile({.descriptor = 0x10}, {A, B, C, D}), ImageKind::Tga, 2, 2, 18, 0,
         {{0, 0, D}, {1, 0, C}, {0, 1, B}, {1, 1, A}}},
        // Alpha stays; the colours are premultiplied by it.
        {"tga32 alpha", TgaFile({.width = 3, .height = 1, .depth = 32}, {0x80FF8040, 0x00FFFFFF, A}), ImageKind::Tga, 3,
         1, 18, 0, {{0, 0, 0x80804020}, {1, 0, 0x00000000}, {2, 0, A}}},
        // 5-5-5: each colour's five bits fill eight, the top bits repeated below; always opaque.
        {"tga16", TgaFile({.width = 3, .height = 1, .depth = 16}, {0x00F80800, 0xFFFFFFFF, 0xFF000000}), ImageKind::Tga,
         3, 1, 18, 0, {{0, 0, 0xFFFF0800}, {1, 0, 0xFFFFFFFF}, {2, 0, 0xFF000000}}},
        // A run that goes on into the next row, then a raw packet.
        {"tga24 rle across rows", TgaFile({.width = 3, .rle = true}, {A, A, A, A, B, C}), ImageKind::Tga, 3, 2, 18, 0,
         {{0, 0, A}, {1, 0, B}, {2, 0, C}, {0, 1, A}, {1, 1, A}, {2, 1, A}}},
        {"tga32 rle top-left", TgaFile({.depth = 32, .rle = true, .descriptor = 0x28}, {B, A, A, A}), ImageKind::Tga, 2,
         2, 18, 0, {{0, 0, B}, {1, 0, A}, {0, 1, A}, {1, 1, A}}},
        {"tga16 rle", TgaFile({.depth = 16, .rle = true}, {0xFF0000F8, 0xFF0000F8, 0xFF0000F8, 0xFF000000}),
         ImageKind::Tga, 2, 2, 18, 0, {{0, 0, 0xFF0000FF}, {1, 0, 0xFF000000}, {0, 1, 0xFF0000FF}}},
        // The ID field and a colour map of three 24-bit entries come before the pixels.
        {"tga with ID field and colour map",
         TgaFile({.idLength = 5, .colourMapType = 1, .colourMapLength = 3, .colourMapDepth = 24}, {A, B, C, D}),
         ImageKind::Tga, 2, 2, 18 + 5 + 9, 0, {{0, 0, C}, {1, 1, B}}},
        // Each packet gives 128 pixels at most: 32 run packets of 4 bytes for 4096 pixels.
        {"tga rle widest", TgaFile({.width = 4096, .height = 1, .rle = true}, std::vector<uint32_t>(4096, B)),
         ImageKind::Tga, 4096, 1, 18, 0, {{0, 0, B}, {4095, 0, B}}},
    };
    // A valid 2 x 2 bitmap made slack: four bytes are inserted where the rows began and the offset
    // is moved past them to 58.
    Bytes slack = BitmapFile(Shape(2, 2, 24));
    slack.insert(slack.begin() + 54, {1, 2, 3, 4});  // a gap before the rows that the offset skips
    Put32(slack, kBmpOffBits, 58);
    slack.insert(slack.end(), 3, 0xAB);  // and bytes after them
    // everyByteNeeded is false because cutting off the three trailing bytes still leaves a whole
    // image.
    cases.push_back({"bmp with a gap before the rows", slack, ImageKind::Bitmap, 2, 2, 14, 58, {}, false});
    return cases;
}

TEST(ImageFiles, ReadsEveryFormatDepthAndOrigin) {
    for (const ValidCase& c : ValidCases()) {
        SCOPED_TRACE(c.name);
        ImageFile image;
        ASSERT_TRUE(ReadImageFile(c.file.data(), (uint32_t)c.file.size(), image));
        EXPECT_EQ(image.kind, c.kind);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // The reader points into the caller's buffer rather than copying, so its offset within the
        // file can be compared.
        EXPECT_EQ(image.data - c.file.data(), (ptrdiff_t)c.dataAt);
        EXPECT_LE(image.data + image.dataSize, c.file.data() + c.file.size());
        if (c.kind == ImageKind::Bitmap) {
            EXPECT_EQ(image.bits - c.file.data(), (ptrdiff_t)c.bitsAt);
        }
        if (c.kind != ImageKind::Tga) continue;
        std::vector<uint8_t> pixels = Decode(image);
        // ASSERT, because Decode returns an empty vector when it refuses, and the pixel reads
        // below would then go out of range.
        ASSERT_EQ(pixels.size(), (size_t)c.width * c.height * 4);
        for (const PixelCheck& p : c.pixels) {
            // Rows of four bytes per pixel from the top: pixel 1, 1 of a 2-wide image starts at
            // byte 12, and the bytes hold blue, green, red and alpha.
            const uint8_t* at = &pixels[((size_t)p.y * c.width + p.x) * 4];
            uint32_t argb = (uint32_t)at[3] << 24 | (uint32_t)at[2] << 16 | (uint32_t)at[1] << 8 | at[0];
            EXPECT_EQ(argb, p.argb) << "at " << p.x << ", " << p.y;
        }
    }
}

// The header icon is taken at the size its area has at the window's DPI.
TEST(ImageFiles, AnIconFileGivesItsImageNearestToTheSideAsked) {
    // Sides 16, 32, 48 and 256. The cases pick the nearest of them: 64 gives 48, 200 gives 256,
    // and 1 gives 16. At 40, which lies 8 from both 32 and 48, the larger one wins.
    const Bytes icon = IconFile({Shape(16, 16, 8), Shape(32, 32, 8), Shape(48, 48, 8), Shape(256, 256, 8)});
    const Bytes twoSides = IconFile({Shape(16, 16, 8), Shape(48, 48, 8)});
    struct Case {
        const Bytes& file;
        uint32_t side, width;
    } cases[] = {
        {icon, 16, 16}, {icon, 32, 32}, {icon, 40, 48}, {icon, 48, 48}, {icon, 64, 48}, {icon, 200, 256},
        {icon, 1000, 256}, {icon, 1, 16},
        // Halfway between: the larger, which shrinks rather than grows.
        {twoSides, 32, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("side " + std::to_string(c.side));
        ImageFile image;
        // The fifth argument is the side asked for; the header icon passes the size its area has
        // at the window's DPI.
        ASSERT_TRUE(ReadImageFile(c.file.data(), (uint32_t)c.file.size(), image, c.side));
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.width);
    }
}

// Whatever part of the image is missing, the file does not load.
TEST(ImageFiles, RefusesEveryFileCutShort) {
    for (const ValidCase& c : ValidCases()) {
        if (!c.everyByteNeeded) continue;
        SCOPED_TRACE(c.name);
        // The widest and tallest files are cut in steps, the others at every length.
        size_t step = c.file.size() > 4096 ? 97 : 1;
        for (size_t length = 0; length < c.file.size(); length += step) {
            EXPECT_FALSE(Loads(Bytes(c.file.begin(), c.file.begin() + length))) << "cut at " << length;
        }
        // The one-byte-short length is always tried, since the stepping may jump past it.
        EXPECT_FALSE(Loads(Bytes(c.file.begin(), c.file.end() - 1)));
    }
}

struct HostileCase {
    std::string name;
    Bytes file;
};

// Takes the file by value, so the shared base files stay unchanged for the cases that follow.
Bytes Changed(Bytes file, const std::function<void(Bytes&)>& change) {
    change(file);
    return file;
}

std::vector<HostileCase> HostileCases() {
    const Bytes bmp = BitmapFile(Shape(3, 2, 24)), bmp8 = BitmapFile(Shape(3, 2, 8, 0, 2));
    const Bytes rle8 = BitmapFile(Shape(6, 3, 8, 1));
    const Bytes ico = IconFile({Shape(16, 16, 32)});
    // The icon's DIB header starts at 22; the standard info header puts the width at +4, the
    // height at +8 and the compression at +16, which the icon cases change. An icon's stored
    // height covers its image and its mask, so an odd height cannot be split into the two.
    const size_t dib = 22;  // the icon's image
    const Bytes tga = TgaFile({}, {A, B, C, D});
    // Writes 32 bits at an offset; bmp16With writes 16 bits and is also used on the icon and TGA
    // fields.
    auto bmpWith = [&](size_t at, uint32_t value, const Bytes& base) {
        return Changed(base, [&](Bytes& f) { Put32(f, at, value); });
    };
    auto bmp16With = [&](size_t at, uint32_t value, const Bytes& base) {
        return Changed(base, [&](Bytes& f) { Put16(f, at, value); });
    };
    auto tgaWith = [&](size_t at, uint8_t value) { return Changed(tga, [&](Bytes& f) { f[at] = value; }); };
    // For scale: the 3 x 2 24-bit base has rows of 9 bytes padded to 12, so its 24 bytes of rows
    // end the file at 78; a rows offset of 55 leaves 23 bytes, and a height of 3 needs 36.
    return {
        {"empty", {}},
        {"BM alone", {'B', 'M'}},
        {"bitmap file header alone", Bytes(bmp.begin(), bmp.begin() + 14)},
        {"bmp rows offset past the end", bmpWith(kBmpOffBits, (uint32_t)bmp.size() + 1, bmp)},
        {"bmp rows offset of 4 GiB", bmpWith(kBmpOffBits, 0xFFFFFFFF, bmp)},
        {"bmp rows offset before the info header", bmpWith(kBmpOffBits, 13, bmp)},
        {"bmp rows offset inside the info header", bmpWith(kBmpOffBits, 30, bmp)},
        {"bmp rows offset inside the palette", bmpWith(kBmpOffBits, 54 + 4, bmp8)},
        {"bmp rows offset a byte late", bmpWith(kBmpOffBits, 55, bmp)},
        {"bmp width 0", bmpWith(kBmpWidth, 0, bmp)},
        {"bmp height 0", bmpWith(kBmpHeight, 0, bmp)},
        {"bmp width below 0", bmpWith(kBmpWidth, (uint32_t)-3, bmp)},
        {"bmp width 4097", bmpWith(kBmpWidth, 4097, bmp)},
        {"bmp height 4097", bmpWith(kBmpHeight, 4097, bmp)},
        {"bmp height -4097", bmpWith(kBmpHeight, (uint32_t)-4097, bmp)},
        {"bmp height of the lowest 32-bit number", bmpWith(kBmpHeight, 0x80000000, bmp)},
        {"bmp height larger than the rows", bmpWith(kBmpHeight, 3, bmp)},
        {"bmp 2 planes", bmp16With(kBmpPlanes, 2, bmp)},
        {"bmp 0 bits per pixel", bmp16With(kBmpDepth, 0, bmp)},
        {"bmp 2 bits per pixel", bmp16With(kBmpDepth, 2, bmp)},
        {"bmp 64 bits per pixel", bmp16With(kBmpDepth, 64, bmp)},
        {"bmp deeper than its rows", bmp16With(kBmpDepth, 32, BitmapFile(Shape(4, 2, 24)))},
        {"bmp jpeg", bmpWith(kBmpCompression, 4, bmp)},
        {"bmp png", bmpWith(kBmpCompression, 5, bmp)},
        {"bmp bit fields at 24 bits", bmpWith(kBmpCompression, 3, bmp)},
        {"bmp rle8 at 4 bits", bmp16With(kBmpDepth, 4, rle8)},
        {"bmp rle4 at 8 bits", bmpWith(kBmpCompression, 2, rle8)},
        {"bmp rle top-down", bmpWith(kBmpHeight, (uint32_t)-3, rle8)},
        {"bmp rle without its size", bmpWith(kBmpSizeImage, 0, rle8)},
        {"bmp rle size past the end", bmpWith(kBmpSizeImage, 15, rle8)},
        {"bmp rle size of 4 GiB", bmpWith(kBmpSizeImage, 0xFFFFFFFF, rle8)},
        {"bmp palette larger than the depth allows", bmpWith(kBmpColours, 3, BitmapFile(Shape(8, 1, 1)))},
        {"bmp palette of 257 colours", bmpWith(kBmpColours, 257, bmp)},
        {"bmp palette of 4 G colours", bmpWith(kBmpColours, 0xFFFFFFFF, bmp)},
        {"bmp palette past the rows offset", bmpWith(kBmpColours, 3, bmp8)},
        {"bmp core header", bmpWith(kBmpHeaderSize, 12, bmp)},
        {"bmp header of 64 bytes", bmpWith(kBmpHeaderSize, 64, bmp)},
        {"bmp header size past the rows offset", bmpWith(kBmpHeaderSize, 124, bmp)},
        {"bmp header size of 4 GiB", bmpWith(kBmpHeaderSize, 0xFFFFFFFF, bmp)},
        {"ico cursor", bmp16With(kIcoType, 2, ico)},
        {"ico reserved field", bmp16With(0, 1, ico)},
        {"ico without images", bmp16With(kIcoCount, 0, ico)},
        {"ico count beyond its directory", bmp16With(kIcoCount, 0xFFFF, ico)},
        {"ico image offset past the end", bmpWith(kIcoEntryOffset, (uint32_t)ico.size() + 1, ico)},
        {"ico image offset of 4 GiB", bmpWith(kIcoEntryOffset, 0xFFFFFFFF, ico)},
        {"ico image size of 4 GiB", bmpWith(kIcoEntrySize, 0xFFFFFFFF, ico)},
        {"ico image size a byte too large", bmpWith(kIcoEntrySize, (uint32_t)(ico.size() - dib + 1), ico)},
        {"ico image size short of the mask", bmpWith(kIcoEntrySize, (uint32_t)(ico.size() - dib - 1), ico)},
        {"ico image of odd height", bmpWith(dib + 8, 33, ico)},
        {"ico image top-down", bmpWith(dib + 8, (uint32_t)-32, ico)},
        {"ico image width 0", bmpWith(dib + 4, 0, ico)},
        {"ico image with a v4 header", bmpWith(dib, 108, ico)},
        {"ico image with bit fields", bmpWith(dib + 16, 3, ico)},
        {"ico image in png", Changed(ico, [&](Bytes& f) { memcpy(&f[dib], "\x89PNG\r\n\x1A\n", 8); })},
        {"tga header cut short", Bytes(tga.begin(), tga.begin() + 17)},
        {"tga without image", tgaWith(kTgaType, 0)},
        {"tga colour-mapped", tgaWith(kTgaType, 1)},
        {"tga grey", tgaWith(kTgaType, 3)},
        {"tga rle colour-mapped", tgaWith(kTgaType, 9)},
        {"tga rle grey", tgaWith(kTgaType, 11)},
        {"tga unknown colour map type", tgaWith(kTgaMapType, 2)},
        {"tga 8 bits", tgaWith(kTgaDepth, 8)},
        {"tga 15 bits", tgaWith(kTgaDepth, 15)},
        {"tga 0 bits", tgaWith(kTgaDepth, 0)},
        {"tga width 0", bmp16With(kTgaWidth, 0, tga)},
        {"tga height 0", bmp16With(kTgaHeight, 0, tga)},
        {"tga width 4097", bmp16With(kTgaWidth, 4097, tga)},
        {"tga height 65535", bmp16With(kTgaHeight, 65535, tga)},
        {"tga ID field past the end", tgaWith(kTgaIdLength, 255)},
        {"tga colour map past the end", Changed(tga, [](Bytes& f) {
             // 65535 entries of 32 bits each make a colour map of 262140 bytes, far past the end
             // of the file.
             f[kTgaMapType] = 1;
             Put16(f, kTgaMapLength, 65535);
             f[kTgaMapDepth] = 32;
         })},
        // The one run packet could give 128 pixels, not 4096 x 4096.
        {"tga rle huge image, one packet",
         Changed(TgaFile({.rle = true}, {A, A, A, A}), [](Bytes& f) {
             Put16(f, kTgaWidth, 4096);
             Put16(f, kTgaHeight, 4096);
         })},
        {"tga uncompressed, more pixels than bytes", bmp16With(kTgaHeight, 3, tga)},
        {"tga rle packets short of the last pixel",
         Changed(TgaFile({.width = 3, .height = 2, .rle = true}, {A, A, A, A, A, A}), [](Bytes& f) { f[18] = 0x84; })},
        {"neither format", Bytes(64, 0x41)},
    };
}

// Each file must fail in Loads, and wherever the reader itself refuses, the width preset to 77
// must be left as it was.
TEST(ImageFiles, RefusesHostileFilesAndKeepsWhatItHad) {
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Loads(c.file));
        ImageFile image;
        image.width = 77;
        Bytes exact(c.file);
        // TGA files the reader accepts but the decoder refuses skip this check.
        if (!ReadImageFile(exact.data(), (uint32_t)exact.size(), image)) {
            EXPECT_EQ(image.width, 77u);
        }
    }
}

// The run-length bound is checked before any pixel memory is asked for; the decoder does the rest.
TEST(ImageFiles, RefusesHugeRunLengthImagesBeforeDecoding) {
    Bytes huge = TgaFile({.rle = true}, {A, A, A, A});
    Put16(huge, kTgaWidth, 4096);
    Put16(huge, kTgaHeight, 4096);
    ImageFile image;
    EXPECT_FALSE(ReadImageFile(huge.data(), (uint32_t)huge.size(), image));
    // 4096 x 4096 pixels need 131072 run packets of 4 bytes: one byte less is refused.
    huge.resize(18 + 131072 * 4 - 1, 0xFF);
    EXPECT_FALSE(ReadImageFile(huge.data(), (uint32_t)huge.size(), image));
    huge.push_back(0xFF);
    // With exactly 131072 packets the reader accepts the file; decoding is not tried here.
    EXPECT_TRUE(ReadImageFile(huge.data(), (uint32_t)huge.size(), image));
}

}  // namespace
