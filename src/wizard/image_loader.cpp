#include "wizard/image_loader.h"

#include "base/scoped.h"
#include "base/file_system.h"
#include "wizard/image_files.h"

namespace {

// Far beyond any splash image; a larger file is refused before memory is taken for it.
const int64_t kLargestImageFile = 16 << 20;

HANDLE CreateHandle(const ImageFile& file) {
    if (file.kind == ImageKind::Icon) {
        // Width and height 0 without LR_DEFAULTSIZE keep the image's own size.
        return CreateIconFromResourceEx((BYTE*)file.data, file.dataSize, TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
    }
    if (file.kind == ImageKind::Bitmap) {
        ScopedScreenDC screen(GetDC(nullptr));
        return CreateDIBitmap(screen.get(), (const BITMAPINFOHEADER*)file.data, CBM_INIT, file.bits,
                              (const BITMAPINFO*)file.data, DIB_RGB_COLORS);
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = (LONG)file.width;
    info.bmiHeader.biHeight = -(LONG)file.height;  // top row first, as the decoder writes them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* pixels = nullptr;
    ScopedBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pixels, nullptr, 0));
    return bitmap.get() && DecodeTga(file, (uint8_t*)pixels) ? bitmap.Release() : nullptr;
}

}  // namespace

bool LoadImageFile(const Str& path, LoadedImage& image) {
    File file;
    if (!file.OpenRead(path)) return false;
    int64_t length = file.Length();
    Str bytes;
    ImageFile parsed;
    if (length <= 0 || length > kLargestImageFile || !bytes.Resize((uint32_t)length) ||
        file.Read(bytes.data(), (uint32_t)length) != (uint32_t)length ||
        !ReadImageFile((const uint8_t*)bytes.c_str(), bytes.size(), parsed)) {
        return false;
    }
    HANDLE handle = CreateHandle(parsed);
    if (!handle) return false;
    image.handle = handle;
    image.type = parsed.kind == ImageKind::Icon ? IMAGE_ICON : IMAGE_BITMAP;
    image.width = parsed.width;
    image.height = parsed.height;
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
