// The package archive: a flat list of files addressed from a 16-byte trailer at the end of a file,
// either a file of its own or appended to the setup program.
#pragma once
#include <stdint.h>

#include "base/file_system.h"
#include "base/str.h"
#include "base/vec.h"

const uint32_t kPackMagic = 0x6B636150;  // "Pack"
const uint32_t kPackTrailerSize = 16;
const uint32_t kPackRecordFixedSize = 32;  // a record is its name, a zero byte and these bytes

enum PackEntryKind : uint32_t { kPackDirectory = 0, kPackFile = 1 };

struct PackTrailer {
    uint32_t indexSize = 0;
    uint32_t indexStoredSize = 0;
    uint32_t dataStart = 0;
    uint32_t magic = 0;
};

struct PackEntry {
    Str name;
    uint32_t kind = 0;
    uint32_t size = 0;
    uint32_t storedSize = 0;
    uint32_t dataOffset = 0;
    FileTimes times;
};

struct PackArchive {
    Str path;
    uint32_t dataStart = 0;
    Vec<PackEntry> entries;
    uint32_t totalSize = 0;
    // Set by the setup program, left empty by the authoring tool. `progress` is called after each
    // file written from entry data, with that file's entry; `adminRetry` gives a user without
    // administrator rights the chance to log on before a file that cannot be created is tried again.
    void (*progress)(void* context, const PackEntry& entry) = nullptr;
    void (*adminRetry)(void* context) = nullptr;
    void* context = nullptr;
};

// Reads the trailer and the index of the package in the file at `path`; the hooks of the archive
// stay as they are.
bool PackOpen(PackArchive& archive, const Str& path);
bool PackExtractAll(PackArchive& archive, const Str& destination, const Str& exclusions);

// Reads the unpacked index: the entry records, stopping at the last record that lies wholly inside it.
void ParsePackIndex(const uint8_t* index, uint32_t indexSize, PackArchive& archive);
// True for a name that stays below the extraction directory: not absolute, no drive or stream
// colon, no component made only of dots and blanks (Windows reads "..", ". ." and "..." alike).
bool IsSafeEntryName(const Str& name);
// True when the name's extension is among the examined extensions of the exclusion list.
bool IsExcluded(const Str& name, const Str& exclusions);
// Creates every missing directory along `path` up to its last backslash or slash.
void CreateDirectoriesAlong(const Str& path);
