// Small image files for the tests of the image loaders: bitmaps, icon files and TGA images laid out
// byte by byte, with the fields that the hostile cases then bend.
#pragma once
#include <stdint.h>

#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& bytes, size_t at, uint32_t value) {
    bytes[at] = (uint8_t)value;
    bytes[at + 1] = (uint8_t)(value >> 8);
}
inline void Put32(Bytes& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, value);
    Put16(bytes, at + 2, value >> 16);
}
inline void Append16(Bytes& bytes, uint32_t value) {
    bytes.resize(bytes.size() + 2);
    Put16(bytes, bytes.size() - 2, value);
}
inline void Append32(Bytes& bytes, uint32_t value) {
    bytes.resize(bytes.size() + 4);
    Put32(bytes, bytes.size() - 4, value);
}

struct DibShape {
    int32_t width = 4;
    int32_t height = 3;  // below 0: top row first
    uint16_t depth = 24;
    uint32_t compression = 0;
    uint32_t colours = 0;  // the palette's length field; 0 is the whole palette up to 8 bits
    uint32_t headerSize = 40;
};

// Offsets of the fields of a bitmap file: its file header, then the info header.
const size_t kBmpOffBits = 10, kBmpHeaderSize = 14, kBmpWidth = 18, kBmpHeight = 22, kBmpPlanes = 26,
             kBmpDepth = 28, kBmpCompression = 30, kBmpSizeImage = 34, kBmpColours = 46;

// An info header with its masks, palette and pixel rows; an icon image (`icon`) has twice the height
// in its header and a 1-bit mask after the rows. Run-length rows (8 or 4 bits) paint every row in
// colour 1 and end with the end-of-bitmap code. The row bytes count up so that rows differ.
// `rowsAt` receives the offset of the rows.
inline Bytes Dib(const DibShape& shape, bool icon = false, size_t* rowsAt = nullptr) {
    Bytes bytes;
    uint32_t rows = (uint32_t)(shape.height < 0 ? -shape.height : shape.height);
    Bytes pixels;
    if (shape.compression == 1 || shape.compression == 2) {
        for (uint32_t row = 0; row < rows; ++row) pixels.insert(pixels.end(), {(uint8_t)shape.width, 0x11, 0, 0});
        pixels.insert(pixels.end(), {0, 1});
    } else {
        uint32_t stride = ((uint32_t)shape.width * shape.depth + 31) / 32 * 4;
        pixels.resize(stride * rows);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (uint8_t)(i * 7);
        if (icon) pixels.resize(pixels.size() + ((uint32_t)shape.width + 31) / 32 * 4 * rows, 0);
    }
    Append32(bytes, shape.headerSize);
    Append32(bytes, (uint32_t)shape.width);
    Append32(bytes, (uint32_t)(icon ? shape.height * 2 : shape.height));
    Append16(bytes, 1);
    Append16(bytes, shape.depth);
    Append32(bytes, shape.compression);
    Append32(bytes, shape.compression == 1 || shape.compression == 2 ? (uint32_t)pixels.size() : 0);
    Append32(bytes, 2835);
    Append32(bytes, 2835);
    Append32(bytes, shape.colours);
    Append32(bytes, 0);
    bytes.resize(shape.headerSize, 0);
    if (shape.compression == 3) {
        bool wide = shape.depth == 32;
        const uint32_t masks[] = {wide ? 0xFF0000u : 0xF800u, wide ? 0xFF00u : 0x7E0u, wide ? 0xFFu : 0x1Fu};
        for (int i = 0; i < 3; ++i) {
            if (shape.headerSize == 40) {
                Append32(bytes, masks[i]);
            } else {
                Put32(bytes, 40 + 4 * i, masks[i]);
            }
        }
    }
    uint32_t colours = shape.colours ? shape.colours : shape.depth <= 8 ? 1u << shape.depth : 0;
    for (uint32_t i = 0; i < colours; ++i) Append32(bytes, i * 0x010305u);
    if (rowsAt) *rowsAt = bytes.size();
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

// A bitmap file whose rows follow the palette directly, and nothing after them.
inline Bytes BitmapFile(const DibShape& shape) {
    size_t rowsAt = 0;
    Bytes dib = Dib(shape, false, &rowsAt);
    Bytes bytes = {'B', 'M'};
    Append32(bytes, (uint32_t)(kBmpHeaderSize + dib.size()));
    Append32(bytes, 0);
    Append32(bytes, (uint32_t)(kBmpHeaderSize + rowsAt));
    bytes.insert(bytes.end(), dib.begin(), dib.end());
    return bytes;
}

// An icon file with one image per shape, stored in that order; the directory gives each image's
// width and height (0 for 256).
inline Bytes IconFile(const std::vector<DibShape>& images) {
    std::vector<Bytes> dibs;
    for (const DibShape& shape : images) dibs.push_back(Dib(shape, true));
    Bytes bytes;
    Append16(bytes, 0);
    Append16(bytes, 1);
    Append16(bytes, (uint32_t)images.size());
    uint32_t offset = (uint32_t)(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        bytes.push_back((uint8_t)images[i].width);
        bytes.push_back((uint8_t)images[i].height);
        bytes.insert(bytes.end(), {0, 0});
        Append16(bytes, 1);
        Append16(bytes, images[i].depth);
        Append32(bytes, (uint32_t)dibs[i].size());
        Append32(bytes, offset);
        offset += (uint32_t)dibs[i].size();
    }
    for (const Bytes& dib : dibs) bytes.insert(bytes.end(), dib.begin(), dib.end());
    return bytes;
}

// Offsets of the fields of an icon file's directory and of its first entry.
const size_t kIcoType = 2, kIcoCount = 4, kIcoEntrySize = 14, kIcoEntryOffset = 18;

struct TgaShape {
    uint16_t width = 2;
    uint16_t height = 2;
    uint8_t depth = 24;
    bool rle = false;
    uint8_t descriptor = 0;  // 0x20: top row first; 0x10: right column first
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapDepth = 0;
};

// Offsets of the fields of a TGA header.
const size_t kTgaIdLength = 0, kTgaMapType = 1, kTgaType = 2, kTgaMapLength = 5, kTgaMapDepth = 7, kTgaWidth = 12,
             kTgaHeight = 14, kTgaDepth = 16;

// A TGA image of `pixels` in the order the file stores them, each given as 0xAARRGGBB and stored
// in the shape's depth (16 bits: 5-5-5 from the top bits of each colour). Run-length packets take
// up to 128 equal pixels, across row ends too; other pixels go in raw packets of up to 128.
inline Bytes TgaFile(const TgaShape& shape, const std::vector<uint32_t>& pixels) {
    Bytes bytes = {shape.idLength, shape.colourMapType, (uint8_t)(shape.rle ? 10 : 2)};
    Append16(bytes, 0);
    Append16(bytes, shape.colourMapLength);
    bytes.push_back(shape.colourMapDepth);
    Append32(bytes, 0);
    Append16(bytes, shape.width);
    Append16(bytes, shape.height);
    bytes.push_back(shape.depth);
    bytes.push_back(shape.descriptor);
    bytes.resize(bytes.size() + shape.idLength + shape.colourMapLength * ((shape.colourMapDepth + 7) / 8), 0x5A);
    auto store = [&](uint32_t pixel) {
        if (shape.depth == 16) {
            Append16(bytes, (pixel >> 19 & 31) << 10 | (pixel >> 11 & 31) << 5 | (pixel >> 3 & 31));
            return;
        }
        for (int i = 0; i < shape.depth / 8; ++i) bytes.push_back((uint8_t)(pixel >> (8 * i)));
    };
    if (!shape.rle) {
        for (uint32_t pixel : pixels) store(pixel);
        return bytes;
    }
    for (size_t i = 0; i < pixels.size();) {
        size_t same = 1;
        while (i + same < pixels.size() && same < 128 && pixels[i + same] == pixels[i]) ++same;
        if (same > 1) {
            bytes.push_back((uint8_t)(0x80 | (same - 1)));
            store(pixels[i]);
            i += same;
            continue;
        }
        size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1]) ++raw;
        // A pixel equal to the next begins a run instead.
        if (i + raw < pixels.size() && pixels[i + raw] == pixels[i + raw - 1]) --raw;
        bytes.push_back((uint8_t)(raw - 1));
        for (size_t k = 0; k < raw; ++k) store(pixels[i + k]);
        i += raw;
    }
    return bytes;
}
