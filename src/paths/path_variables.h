// Path variables of configured paths (%ProgramFiles%, %ProgSource%, ...) and the small path
// operations that go with them.
#pragma once
#include <stdint.h>

#include "base/str.h"

// Where a placeholder's value comes from: a special folder, or a directory chosen during this
// installation.
enum PathVariableSource : uint8_t { kFromSpecialFolder, kFromInstallDir, kFromDataDir };

// A placeholder and its value's source (`folderId` names the special folder). Every value ends
// with a backslash or is empty, so a variable is written directly in front of the next path
// component.
struct PathVariable {
    const char* name;
    int32_t folderId;
    PathVariableSource source;
};

const uint32_t kPathVariableCount = 15;
// In the order in which they are replaced.
extern const PathVariable kPathVariables[kPathVariableCount];

// Modes of ExpandPath; any other value behaves like kExpandVariablesOnly.
enum ExpandMode : int32_t {
    kExpandVariablesOnly = 0,
    // A path with fewer than two "%" is taken as relative to this folder.
    kRelativeToProgramFiles = 1,
    kRelativeToAppData = 2,
    // As kRelativeToProgramFiles for an installation for the user alone: the user's own programs
    // folder takes the place of Program Files, %ProgramFiles% included.
    kRelativeToUserPrograms = 3,
};

// A path that starts with a drive ("X:\") or names a network share ("\\server\") is returned unchanged. A relative path of modes 1 and 2
// gets the mode's folder in front and a trailing backslash. Otherwise every variable is replaced,
// case-sensitively; other text between "%" characters (%TEMP%) stays, and no backslash is added.
// %ProgSource% and %DataSource% stand for `installDir` and `dataDir`.
Str ExpandPath(const Str& path, int32_t mode, const Str& installDir, const Str& dataDir);

typedef Str (*FolderLookup)(int32_t folderId);
// ExpandPath with the special folders taken from `lookup` instead of the system.
Str ExpandPathWith(const Str& path, int32_t mode, const Str& installDir, const Str& dataDir, FolderLookup lookup);

// Whether the path begins with a drive: a letter, ":" and a backslash.
bool StartsWithDrive(const Str& path);
// A drive path, or a network path ("\\server\share\...").
bool IsAbsolutePath(const Str& path);

// Appends a backslash when the last character is not one; "" becomes "\".
Str WithTrailingBackslash(const Str& path);

// Creates the directory and every missing one above it; true also when it exists already. False
// for a path of MAX_PATH characters or more.
bool MakePath(const Str& path);
