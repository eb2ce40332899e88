#include "wizard/image_files.h"

#include "base/bytes.h"

namespace {

const uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; the later versions only add fields
const uint32_t kBitmapFileHeaderSize = 14;
const uint32_t kTgaHeaderSize = 18;
const uint32_t kIconEntrySize = 16;
const uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

bool SideFits(uint32_t side) { return side - 1 < kLargestImageSide; }

// Rows of a device-independent bitmap are padded to whole 32-bit words.
uint32_t RowBytes(uint32_t width, uint32_t depth) { return (width * depth + 31) / 32 * 4; }

// Checks the device-independent bitmap whose info header begins `dib`, with `length` bytes up to the
// end of what backs it. A bitmap file's rows begin `bitsAt` bytes into it; an icon image (`icon`)
// has its rows right after the palette, twice the height in its header and a 1-bit mask after them.
bool CheckDib(const uint8_t* dib, uint32_t length, bool icon, uint32_t bitsAt, ImageFile& image) {
    if (length < kInfoHeaderSize) return false;
    uint32_t headerSize = LoadLe32(dib), width = LoadLe32(dib + 4), height = LoadLe32(dib + 8);
    uint32_t depth = LoadLe16(dib + 14), compression = LoadLe32(dib + 16), colours = LoadLe32(dib + 32);
    bool topDown = height >= 0x80000000u;
    uint32_t rows = topDown ? 0u - height : height;
    if (icon) {
        if (topDown || rows % 2) return false;
        rows /= 2;
    }
    bool knownHeader = headerSize == kInfoHeaderSize ||
                       (!icon && (headerSize == 52 || headerSize == 56 || headerSize == 108 || headerSize == 124));
    bool knownDepth = depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
    bool rle = compression == kBiRle8 || compression == kBiRle4;
    bool knownCompression = compression == kBiRgb ||
                            (!icon && ((compression == kBiBitfields && (depth == 16 || depth == 32)) ||
                                       (rle && !topDown && depth == (compression == kBiRle8 ? 8u : 4u))));
    uint32_t largestPalette = depth <= 8 ? 1u << depth : 256;
    if (!knownHeader || headerSize > length || !SideFits(width) || !SideFits(rows) || LoadLe16(dib + 12) != 1 ||
        !knownDepth || !knownCompression || colours > largestPalette) {
        return false;
    }
    if (colours == 0 && depth <= 8) colours = largestPalette;
    // The three colour masks of bit fields follow the short header; the later headers hold them.
    uint32_t masks = compression == kBiBitfields && headerSize == kInfoHeaderSize ? 12 : 0;
    uint32_t tableEnd = headerSize + masks + colours * 4;
    // Run-length rows come with their stored size, which bounds what the system reads of them.
    uint32_t pixelBytes = rle ? LoadLe32(dib + 20) : RowBytes(width, depth) * rows;
    if (icon) {
        bitsAt = tableEnd;
        pixelBytes += RowBytes(width, 1) * rows;
    }
    if (tableEnd > bitsAt || bitsAt > length || pixelBytes > length - bitsAt || (rle && pixelBytes == 0)) return false;
    image.width = width;
    image.height = rows;
    image.data = dib;
    image.dataSize = bitsAt + pixelBytes;
    image.bits = dib + bitsAt;
    return true;
}

// The directory's image whose width lies nearest to `side` (the first of equals, a larger before a
// smaller one); a width byte of 0 stands for 256.
bool CheckIcon(const uint8_t* bytes, uint32_t size, uint32_t side, ImageFile& image) {
    if (size < 6 || LoadLe16(bytes) != 0 || LoadLe16(bytes + 2) != 1) return false;
    uint32_t count = LoadLe16(bytes + 4);
    if (count == 0 || count > (size - 6) / kIconEntrySize) return false;
    const uint8_t* chosen = bytes + 6;
    uint32_t best = ~0u;
    for (const uint8_t* entry = chosen; entry < bytes + 6 + count * kIconEntrySize; entry += kIconEntrySize) {
        uint32_t width = entry[0] ? entry[0] : 256;
        uint32_t distance = (width < side ? side - width : width - side) * 2 + (width < side);
        if (distance < best) {
            best = distance;
            chosen = entry;
        }
    }
    uint32_t length = LoadLe32(chosen + 8), offset = LoadLe32(chosen + 12);
    return offset <= size && length <= size - offset && CheckDib(bytes + offset, length, true, 0, image);
}

bool CheckTga(const uint8_t* bytes, uint32_t size, ImageFile& image) {
    if (size < kTgaHeaderSize) return false;
    uint32_t mapType = bytes[1], type = bytes[2], width = LoadLe16(bytes + 12), height = LoadLe16(bytes + 14);
    uint32_t depth = bytes[16];
    if (mapType > 1 || (type != 2 && type != 10) || (depth != 16 && depth != 24 && depth != 32) || !SideFits(width) ||
        !SideFits(height)) {
        return false;
    }
    // A true-colour image may still carry a colour map; it is skipped.
    uint32_t start = kTgaHeaderSize + bytes[0] + (mapType ? LoadLe16(bytes + 5) * ((bytes[7] + 7u) / 8) : 0);
    if (start > size) return false;
    uint32_t available = size - start, pixelBytes = depth / 8, pixels = width * height;
    bool rle = type == 10;
    // A run packet of one pixel's bytes and its count byte gives at most 128 pixels.
    if (rle ? (pixels + 127) / 128 > available / (1 + pixelBytes) : pixels * pixelBytes > available) return false;
    image.width = width;
    image.height = height;
    image.data = bytes + start;
    image.dataSize = available;
    image.tgaPixelBytes = (uint8_t)pixelBytes;
    image.tgaRle = rle;
    image.tgaDescriptor = bytes[17];
    return true;
}

uint8_t Expand5(uint32_t value) {
    value &= 31;
    return (uint8_t)(value << 3 | value >> 2);
}

}  // namespace

bool ReadImageFile(const uint8_t* bytes, uint32_t size, ImageFile& image, uint32_t iconSide) {
    // The checks fill `found` only when they succeed.
    ImageFile found;
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        found.kind = ImageKind::Bitmap;
        if (size < kBitmapFileHeaderSize ||
            !CheckDib(bytes + kBitmapFileHeaderSize, size - kBitmapFileHeaderSize, false,
                      LoadLe32(bytes + 10) - kBitmapFileHeaderSize, found)) {
            return false;
        }
    } else if (CheckIcon(bytes, size, iconSide, found)) {
        found.kind = ImageKind::Icon;
    } else if (CheckTga(bytes, size, found)) {
        found.kind = ImageKind::Tga;
    } else {
        return false;
    }
    image = found;
    return true;
}

bool DecodeTga(const ImageFile& image, uint8_t* pixels) {
    const uint8_t* in = image.data;
    const uint8_t* end = in + image.dataSize;
    const uint8_t* value = in;
    uint32_t width = image.width, height = image.height, pixelBytes = image.tgaPixelBytes;
    bool topDown = image.tgaDescriptor & 0x20, rightToLeft = image.tgaDescriptor & 0x10;
    // An uncompressed image reads as one packet of raw pixels.
    uint32_t left = image.tgaRle ? 0 : width * height;
    bool run = false;
    for (uint32_t i = 0; i < width * height; ++i) {
        bool packetStarts = left == 0;
        if (packetStarts) {
            if (in == end) return false;
            run = *in & 0x80;
            left = (*in++ & 0x7F) + 1;
        }
        if (packetStarts || !run) {
            if ((uint32_t)(end - in) < pixelBytes) return false;
            value = in;
            in += pixelBytes;
        }
        --left;
        uint32_t x = i % width, y = i / width;
        uint8_t* out = pixels + 4 * ((topDown ? y : height - 1 - y) * width + (rightToLeft ? width - 1 - x : x));
        if (pixelBytes == 2) {
            uint32_t packed = LoadLe16(value);
            out[0] = Expand5(packed);
            out[1] = Expand5(packed >> 5);
            out[2] = Expand5(packed >> 10);
            out[3] = 255;
            continue;
        }
        // The picture control blends a 32-bit bitmap by its alpha, which takes premultiplied colours.
        uint32_t alpha = pixelBytes == 4 ? value[3] : 255;
        for (int c = 0; c < 3; ++c) out[c] = (uint8_t)(value[c] * alpha / 255);
        out[3] = (uint8_t)alpha;
    }
    return true;
}
