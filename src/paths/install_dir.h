// Whether a directory can take a product: the installation and data directories are checked
// before anything is written, so that a broken configuration or switch cannot spill a product
// into a folder that belongs to the system or the user.
#pragma once
#include "base/str.h"

// The longest directory (trailing backslash included) that leaves room below it for the names of
// the product's files within the ANSI file functions' limit of MAX_PATH characters.
const uint32_t kLongestInstallDir = 200;

// True for an absolute path ("X:\..." or "\\server\share\...") of at most kLongestInstallDir
// characters, without characters that Windows does not allow in a path, that is neither a drive
// or share root nor one of the special folders themselves (Program Files, Windows, the system
// folder, the user's profile, Desktop, Documents, the Programs folders), once "." and ".." are
// resolved. The directory need not exist, but no file may stand in its place.
bool IsUsableInstallDir(const Str& directory);

// IsUsableInstallDir, and no special folder lies below the directory: what the uninstaller
// removes from, so that a damaged uninstall.dat cannot point it at a folder that holds the system's
// or the user's folders.
bool IsRemovableProductDir(const Str& directory);

// The topmost folder of `directory` that does not exist yet, with a trailing backslash: the one a
// setup creates and its uninstaller may remove again. "" when the directory exists.
Str TopmostMissingFolder(const Str& directory);

// A character that Windows does not allow in a path, or a colon anywhere but after the drive letter.
bool HasForbiddenCharacter(const Str& path);

// The path with "." and ".." resolved and a trailing backslash; "" when it cannot be had.
Str FullPath(const Str& path);
