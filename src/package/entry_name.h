// The names that Windows can hold. One rule for the setup, which refuses a package whose entry
// names break it before anything is written, and for qbpack, whose project checks and verify name
// what breaks it.
#pragma once
#include <stdint.h>

#include "base/str.h"

// The longest name of one file or folder that Windows takes.
const uint32_t kLongestNameComponent = 255;

// Why Windows cannot hold a name; the first found wins.
enum class NameFault : uint8_t {
    None,
    // Empty, or starting with a separator: it would not stay below the folder it goes into.
    NotRelative,
    // One of < > : " | ? *, a control character or a separator inside one name (a colon would
    // also reach a drive or a file's stream).
    Character,
    // Ending with a dot or a blank, which Windows drops: the file would get another name, and
    // ".." or "..." would leave the folder.
    DotOrBlankAtEnd,
    // CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$ in any letter case and with
    // any extension: Windows opens the device instead of a file.
    Device,
    // Longer than kLongestNameComponent.
    TooLong,
};

// The fault of one file or folder name of `length` bytes.
NameFault ComponentFault(const char* name, uint32_t length);
// The first fault of a package entry's name: its parts between backslashes (or slashes) are checked
// one by one; an empty part (a folder's name ends with a backslash) is no fault.
NameFault EntryNameFault(const Str& name);
inline bool IsSafeEntryName(const Str& name) { return EntryNameFault(name) == NameFault::None; }
