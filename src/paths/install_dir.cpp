#include "paths/install_dir.h"

#include <windows.h>
#include <shlobj.h>

#include "base/file_system.h"
#include "base/text_ops.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"

namespace {

// "X:\" or "\\server\share\": the top of a volume.
bool IsRoot(const Str& full) {
    if (StartsWithDrive(full)) return full.size() == 3;
    if (!full.StartsWith("\\\\")) return false;
    return CountOf(full.Sub(2), '\\') <= 2;
}

const int32_t kGuardedFolders[] = {
    kFolderProgramFiles, kFolderWindows, kFolderSystem, CSIDL_PROFILE, kFolderDesktop, CSIDL_DESKTOPDIRECTORY,
    CSIDL_COMMON_DESKTOPDIRECTORY, kFolderDocuments, CSIDL_COMMON_DOCUMENTS, kFolderPrograms, kFolderCommonPrograms,
};

}  // namespace

bool HasForbiddenCharacter(const Str& path) {
    for (uint32_t i = 0; i < path.size(); ++i) {
        uint8_t c = (uint8_t)path[i];
        if (c < 32 || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*' || c == '/') return true;
        // A colon only after the drive letter: elsewhere it would name a stream.
        if (c == ':' && i != 1) return true;
    }
    return false;
}

Str FullPath(const Str& path) {
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return Str();
    return WithTrailingBackslash(full);
}

namespace {

// The directory resolved, when it passes the checks that need no special folder: absolute, short
// enough, allowed characters, not a root; "" otherwise.
Str CheckedFullPath(const Str& directory) {
    Str path = WithTrailingBackslash(directory);
    if (path.size() > kLongestInstallDir || !IsAbsolutePath(path) || HasForbiddenCharacter(path)) return Str();
    Str full = FullPath(path);
    return full.empty() || full.size() > kLongestInstallDir || IsRoot(full) ? Str() : full;
}

// Whether `full` is one of the guarded special folders, or with `orHolds` also holds one below it.
bool MeetsGuardedFolder(const Str& full, bool orHolds) {
    for (int32_t id : kGuardedFolders) {
        Str folder = GetSpecialFolder(id);
        if (folder.empty() || folder.size() < full.size() || (folder.size() > full.size() && !orHolds)) continue;
        if (EqualsIgnoringCase(folder.Sub(0, full.size()), full.c_str())) return true;
    }
    return false;
}

bool IsUsableFor(const Str& directory, bool orHolds) {
    Str full = CheckedFullPath(directory);
    // A file of that name would stop every folder below it.
    return !full.empty() && !MeetsGuardedFolder(full, orHolds) && !IsFile(full.Sub(0, full.size() - 1));
}

}  // namespace

bool IsUsableInstallDir(const Str& directory) { return IsUsableFor(directory, false); }

// Removing below a parent of a special folder could reach into that folder.
bool IsRemovableProductDir(const Str& directory) { return IsUsableFor(directory, true); }

Str TopmostMissingFolder(const Str& directory) {
    Str folder = WithTrailingBackslash(directory), missing;
    // A drive root ("C:\\") stops the climb, whether or not it exists.
    while (folder.size() > 3 && !IsDirectory(folder)) {
        missing = folder;
        folder.Resize(folder.size() - 1);
        folder = FolderPartOf(folder);
    }
    return missing;
}
