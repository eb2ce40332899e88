// The wizard's image files: any bytes are refused or give an image whose every checked byte lies
// inside the input (each is read here, so that the sanitizer sees a read past the end), with sides
// within the limit; a TGA image decodes into exactly its pixels, and an uncompressed one always.
#include <stdint.h>
#include <stdlib.h>

#include "wizard/image_files.h"

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    ImageFile image;
    if (!ReadImageFile(data, (uint32_t)size, image)) return 0;
    Check(image.kind != ImageKind::None);
    Check(image.width >= 1 && image.width <= kLargestImageSide && image.height >= 1 &&
          image.height <= kLargestImageSide);
    Check(image.data >= data && image.dataSize <= size - (size_t)(image.data - data));
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < image.dataSize; ++i) sum = sum + image.data[i];
    if (image.kind == ImageKind::Bitmap) Check(image.bits >= image.data && image.bits <= image.data + image.dataSize);
    if (image.kind != ImageKind::Tga) return 0;
    // A buffer of exactly the pixels: the sanitizer finds a write past them.
    size_t length = (size_t)image.width * image.height * 4;
    uint8_t* pixels = (uint8_t*)malloc(length);
    Check(pixels != nullptr);
    bool decoded = DecodeTga(image, pixels);
    Check(decoded || image.tgaRle);
    free(pixels);
    return 0;
}
