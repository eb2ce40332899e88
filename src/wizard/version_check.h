// Copying a file onto the system with the user's consent: when a file of that name is already
// there, a small window compares the versions of both files and asks whether to replace it.
#pragma once
#include "setup/setup_state.h"
#include "setup/str.h"

// What the version information of one file tells; each string is empty when not found.
struct FileVersionFacts {
    Str version;      // FileVersion of the string table
    Str description;  // FileDescription of the string table
    Str language;     // name of the language of the first translation entry
};

// False, with empty facts, when the file is missing or empty or carries no version information.
bool GetFileVersionFacts(const Str& path, FileVersionFacts& facts);
// Without a file at the target the source is copied and the result is true whether or not the
// copy succeeded; otherwise the user decides (ShowVersionDialog).
bool CopyWithVersionCheck(SetupState& state, const Str& source, const Str& target);
// The comparison window: true when the user chose to replace the target (even if that copy then
// failed), false when the user kept it or the window could not be opened.
bool ShowVersionDialog(SetupState& state, const Str& source, const Str& target);
// Copies over an existing target. When that fails and the user is no administrator, offers the
// login and copies once more; a second failure is reported in a message box.
bool CopyFileWithRetry(SetupState& state, const Str& source, const Str& target);
