// The question whether a file of the task list replaces one that is already there: a small window
// compares the versions of both files (the copy itself is integration/file_copy.h).
#pragma once
#include "base/str.h"
#include "texts/text_table.h"

// What the version information of one file tells; each string is empty when not found.
struct FileVersionFacts {
    Str version;      // FileVersion of the string table
    Str description;  // FileDescription of the string table
    Str language;     // name of the language of the first translation entry
};

// False, with empty facts, when the file is missing or empty or carries no version information.
bool GetFileVersionFacts(const Str& path, FileVersionFacts& facts);
// The comparison window, over the active window: true when the user chose to replace the current
// file at `target` with `source`, false when the user kept it or the window could not be opened.
bool ShowVersionDialog(const TextTable& texts, const Str& source, const Str& target);
