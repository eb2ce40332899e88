// The splash image and the header icon of the wizard, loaded from files in the workspace as
// handles that a picture control shows at their own size.
#pragma once
#include <windows.h>

#include "base/str.h"

struct LoadedImage {
    HANDLE handle = nullptr;
    UINT type = 0;  // IMAGE_BITMAP or IMAGE_ICON
    UINT width = 0;
    UINT height = 0;
};

// Reads the bitmap, icon file or TGA image at `path`, recognised by its content: a bitmap or TGA
// image becomes an HBITMAP, an icon file an HICON of `iconSide` pixels from its image nearest to
// that size. False, with `image` untouched, when the file is missing, larger than 16 MB or none of
// these.
bool LoadImageFile(const Str& path, LoadedImage& image, int iconSide = 32);
// Scales a bitmap by `to` / `from`, smoothly, into a new bitmap that keeps at most `width` x
// `height` pixels of it, from its top left corner. A bitmap that keeps its size is left as it is.
// False, with `image` untouched, when the system has no room for the new bitmap.
bool FitBitmap(LoadedImage& image, int to, int from, int width, int height);
// Frees the handle of a loaded image and empties `image`; an empty one stays as it is.
void ReleaseImage(LoadedImage& image);
