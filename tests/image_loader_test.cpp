// The wizard's images through the system: bitmap and TGA files become bitmaps of their own size
// whatever they are named, icon files become icons, and a file that does not load changes nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_samples.h"
#include "test_support.h"
#include "wizard/image_loader.h"

namespace {

class ImageLoaderTest : public ::testing::Test {
protected:
    Str Write(const char* name, const Bytes& bytes) {
        WriteBytes(dir.path() / name, bytes);
        return Str((dir.path() / name).string().c_str());
    }

    ScratchDir dir;
};

// The colour of one pixel of a bitmap, as the screen would show it.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, bitmap);
    COLORREF colour = GetPixel(memory, x, y);
    SelectObject(memory, old);
    DeleteDC(memory);
    return colour;
}

struct BitmapCase {
    const char* name;  // the file's name, which does not decide its format
    Bytes file;
    LONG width;
    LONG height;
    int x;
    int y;
    COLORREF colour;
};

TEST_F(ImageLoaderTest, BitmapAndTgaFilesBecomeBitmapsOfTheirOwnSize) {
    const uint32_t A = 0xFF112233, B = 0xFF445566, D = 0xFFAABBCC;
    const BitmapCase cases[] = {
        // The bottom row comes first: its first pixel holds the bytes 0, 7, 14 (blue, green, red).
        {"splash.bmp", BitmapFile({200, 400, 24}), 200, 400, 0, 399, RGB(14, 7, 0)},
        {"splash.bmp", BitmapFile({200, 400, 24}), 200, 400, 1, 399, RGB(35, 28, 21)},
        // Palette entry i is red i, green 3i, blue 5i; the second pixel's index is 7.
        {"palette.bmp", BitmapFile({4, -2, 8}), 4, 2, 1, 0, RGB(7, 21, 35)},
        {"rle.bmp", BitmapFile({6, 3, 8, 1}), 6, 3, 5, 2, RGB(17, 51, 85)},
        {"header.ico", TgaFile({.width = 3}, {A, B, A, D, A, B}), 3, 2, 0, 0, RGB(0xAA, 0xBB, 0xCC)},
        {"splash.bmp", TgaFile({.depth = 32, .rle = true, .descriptor = 0x28}, {D, A, A, B}), 2, 2, 1, 1,
         RGB(0x44, 0x55, 0x66)},
    };
    for (const BitmapCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        LoadedImage image;
        ASSERT_TRUE(LoadImageFile(Write(c.name, c.file), image));
        EXPECT_EQ(image.type, (UINT)IMAGE_BITMAP);
        EXPECT_EQ(image.width, (UINT)c.width);
        EXPECT_EQ(image.height, (UINT)c.height);
        BITMAP facts = {};
        ASSERT_EQ(GetObjectA(image.handle, sizeof facts, &facts), (int)sizeof facts);
        EXPECT_EQ(facts.bmWidth, c.width);
        EXPECT_EQ(facts.bmHeight, c.height);
        EXPECT_EQ(PixelOf((HBITMAP)image.handle, c.x, c.y), c.colour);
        HANDLE handle = image.handle;
        ReleaseImage(image);
        EXPECT_EQ(image.handle, nullptr);
        EXPECT_EQ(GetObjectType(handle), 0u);
    }
}

TEST_F(ImageLoaderTest, IconFileBecomesAnIconOfItsThirtyTwoPixelImage) {
    LoadedImage image;
    ASSERT_TRUE(LoadImageFile(Write("header.ico", IconFile({{16, 16, 32}, {32, 32, 32}, {48, 48, 8}})), image));
    EXPECT_EQ(image.type, (UINT)IMAGE_ICON);
    EXPECT_EQ(image.width, 32u);
    EXPECT_EQ(image.height, 32u);
    ICONINFO info = {};
    ASSERT_TRUE(GetIconInfo((HICON)image.handle, &info));
    BITMAP colour = {};
    GetObjectA(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, 32);
    EXPECT_EQ(colour.bmHeight, 32);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    HICON icon = (HICON)image.handle;
    ReleaseImage(image);
    EXPECT_EQ(image.handle, nullptr);
    EXPECT_FALSE(GetIconInfo(icon, &info));
}

TEST_F(ImageLoaderTest, FileThatDoesNotLoadLeavesTheImageAsItWas) {
    Bytes cut = BitmapFile({20, 20, 24});
    cut.pop_back();
    Bytes shortRuns = TgaFile({.width = 3, .rle = true}, std::vector<uint32_t>(6, 0xFF102030));
    shortRuns[18] = 0x84;  // the one run gives 5 of the 6 pixels
    // A bitmap that passes every check but the size of its file.
    Bytes huge = BitmapFile({4096, 4096, 8});
    ASSERT_GT(huge.size(), 16u << 20);
    const std::string words = "no image here, only a line of text";
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty.bmp", {}},
        {"cut.bmp", cut},
        {"text.ico", Bytes(words.begin(), words.end())},
        {"short.tga", shortRuns},
        {"huge.bmp", huge},
    };
    LoadedImage kept;
    kept.handle = (HANDLE)0x1234;
    kept.type = IMAGE_ICON;
    kept.width = kept.height = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedImage image = kept;
        EXPECT_FALSE(LoadImageFile(Write(c.name, c.file), image));
        EXPECT_EQ(image.handle, kept.handle);
        EXPECT_EQ(image.type, kept.type);
        EXPECT_EQ(image.width, kept.width);
    }
    LoadedImage image = kept;
    EXPECT_FALSE(LoadImageFile(Str((dir.path() / "missing.bmp").string().c_str()), image));
    EXPECT_EQ(image.handle, kept.handle);
}

}  // namespace
