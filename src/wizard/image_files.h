// The wizard's images (splash.bmp, header.ico) as they lie in the workspace, recognised by their
// content whatever their name: a Windows bitmap, a Windows icon file or a TGA image. The files come
// from the setup's package and are read as hostile input: every size and offset is checked against
// the bytes, so that what the system or the TGA decoder reads afterwards lies inside the file.
#pragma once
#include <stdint.h>

// No width or height above this is accepted, so a lying header cannot ask for a huge bitmap.
const uint32_t kLargestImageSide = 4096;

enum class ImageKind : uint8_t { None, Bitmap, Icon, Tga };

struct ImageFile {
    ImageKind kind = ImageKind::None;
    uint32_t width = 0;
    uint32_t height = 0;
    // Bitmap: the info header (with its masks and palette) up to the end of the pixel rows.
    // Icon: the chosen image of the directory, as the system builds an icon from it.
    // Tga: the pixel data after the header, the ID field and the colour map, to the end of the file.
    const uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    // Bitmap: the first pixel row, inside `data`.
    const uint8_t* bits = nullptr;
    // Tga: bytes per pixel (2, 3 or 4), run-length packets, and the descriptor byte with the origin.
    uint8_t tgaPixelBytes = 0;
    bool tgaRle = false;
    uint8_t tgaDescriptor = 0;
};

// Recognises and checks the image in `size` bytes. A file beginning with "BM" is a bitmap; any other
// is tried as an icon file (its image nearest to `iconSide` pixels wide, a larger one on a tie) and
// then as a TGA image of type 2 or 10 at 16, 24 or 32 bits per pixel. False when it is none of them
// or does not hold together.
bool ReadImageFile(const uint8_t* bytes, uint32_t size, ImageFile& image, uint32_t iconSide = 32);

// Decodes a TGA image that ReadImageFile accepted into width x height pixels of four bytes (blue,
// green, red, alpha; colours premultiplied by alpha), top row first. False when the run-length
// packets end before the last pixel.
bool DecodeTga(const ImageFile& image, uint8_t* pixels);
