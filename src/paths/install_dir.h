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
