/*
 * Loads an image file into a GDI handle: the whole file, at most 16 MB, is read into memory,
 * ReadImageFile recognises and checks it, and CreateHandle turns the result into an icon, a
 * screen-compatible bitmap or a 32-bit DIB section that DecodeTga fills. LoadedImage records the
 * handle with its type and size, and that type decides whether ReleaseImage destroys an icon or
 * deletes a bitmap. FitBitmap replaces a loaded bitmap with a scaled copy and frees the old one.
 */
#include "wizard/image_loader.h"

#include "base/scoped.h"
#include "base/file_system.h"
#include "wizard/image_files.h"

namespace {

// Far beyond any splash image; a larger file is refused before memory is taken for it.
const int64_t kLargestImageFile = 16 << 20;

// An icon is built at iconSide x iconSide from the chosen directory image. A bitmap's data starts
// with its info header, followed by masks and palette, so the same pointer serves as header and as
// BITMAPINFO.
HANDLE CreateHandle(const ImageFile& file, int iconSide) {
    if (file.kind == ImageKind::Icon)
        return CreateIconFromResourceEx((BYTE*)file.data, file.dataSize, TRUE, 0x00030000, iconSide, iconSide,
                                        LR_DEFAULTCOLOR);
    if (file.kind == ImageKind::Bitmap) {
        ScopedScreenDC screen(GetDC(nullptr));
        return CreateDIBitmap(screen.get(), (const BITMAPINFOHEADER*)file.data, CBM_INIT, file.bits,
                              (const BITMAPINFO*)file.data, DIB_RGB_COLORS);
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = (LONG)file.width;
    // A negative height makes the section top-down, matching DecodeTga's output order.
    info.bmiHeader.biHeight = -(LONG)file.height;  // top row first, as the decoder writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pixels = nullptr;
    ScopedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    // Release hands the section to the caller only when decoding succeeded; otherwise the holder
    // keeps it and null is returned.
    return bitmap.get() && DecodeTga(file, (uint8_t*)pixels) ? bitmap.Release() : nullptr;
}

}  // namespace

bool LoadImageFile(const Str& path, LoadedImage& image, int iconSide) {
    File file;
    if (!file.OpenRead(path)) return false;
    int64_t length = file.Length();
    Str bytes;
    ImageFile parsed;
    // The length is checked before Resize, so an oversized file takes no memory. A short read also
    // fails, and `image` is written only after every step succeeds.
    if (length <= 0 || length > kLargestImageFile || !bytes.Resize((uint32_t)length) ||
        file.Read(bytes.data(), (uint32_t)length) != (uint32_t)length ||
        !ReadImageFile((const uint8_t*)bytes.c_str(), bytes.size(), parsed, (uint32_t)iconSide)) {
        return false;
    }
    HANDLE handle = CreateHandle(parsed, iconSide);
    if (!handle) return false;
    bool icon = parsed.kind == ImageKind::Icon;
    image.handle = handle;
    image.type = icon ? IMAGE_ICON : IMAGE_BITMAP;
    // An icon is reported at the size it was created at, not at the width of its directory image.
    image.width = icon ? (UINT)iconSide : parsed.width;
    image.height = icon ? (UINT)iconSide : parsed.height;
    return true;
}

// Example: a 200x100 bitmap, to 120, from 96, limit 300x110: it scales to 250x125, the kept size
// is 250x110, and the bottom 15 rows of the stretched picture fall outside the new bitmap.
bool FitBitmap(LoadedImage& image, int to, int from, int width, int height) {
    int scaledWidth = MulDiv((int)image.width, to, from), scaledHeight = MulDiv((int)image.height, to, from);
    if (scaledWidth < width) width = scaledWidth;
    if (scaledHeight < height) height = scaledHeight;
    // With no scaling and no cropping the old handle is kept.
    if (to == from && width == (int)image.width && height == (int)image.height) return true;
    ScopedScreenDC screen(GetDC(nullptr));
    ScopedMemoryDC source(CreateCompatibleDC(screen.get())), target(CreateCompatibleDC(screen.get()));
    HBITMAP fitted = CreateCompatibleBitmap(screen.get(), width, height);
    if (!fitted || !source.get() || !target.get()) {
        if (fitted) DeleteObject(fitted);
        return false;
    }
    HGDIOBJ sourceWas = SelectObject(source.get(), image.handle), targetWas = SelectObject(target.get(), fitted);
    SetStretchBltMode(target.get(), HALFTONE);
    // HALFTONE stretching needs the brush origin reset after the mode is set.
    SetBrushOrgEx(target.get(), 0, 0, nullptr);
    StretchBlt(target.get(), 0, 0, scaledWidth, scaledHeight, source.get(), 0, 0, (int)image.width, (int)image.height,
               SRCCOPY);
    // Both bitmaps are selected out before the old one is released and the new one is handed over.
    SelectObject(source.get(), sourceWas);
    SelectObject(target.get(), targetWas);
    ReleaseImage(image);
    image = {fitted, IMAGE_BITMAP, (UINT)width, (UINT)height};
    return true;
}

void ReleaseImage(LoadedImage& image) {
    if (!image.handle) return;
    if (image.type == IMAGE_ICON) {
        DestroyIcon((HICON)image.handle);
    } else {
        DeleteObject(image.handle);
    }
    image = LoadedImage();
}
