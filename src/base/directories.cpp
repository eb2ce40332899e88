// The file operations that both builds share, on top of the seam of base/file_system.
#include "base/file_system.h"

void CreateDirectoriesAlong(const Str& path) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    // Mostly the folder is there already, and one look at it is enough.
    uint32_t end = path.size();
    while (end > 0 && !isSeparator(path[end - 1])) --end;
    if (end == 0 || IsDirectory(path.Sub(0, end))) return;
    for (uint32_t i = 0; i < end; ++i) {
        if (!isSeparator(path[i])) continue;
        Str part = path.Sub(0, i + 1);
        // A drive root or a network server cannot be created and is passed over.
        if (!IsDirectory(part)) CreateDirectoryAt(part);
    }
}
