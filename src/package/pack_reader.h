// The package archive: a flat list of files addressed from a 16-byte trailer at the end of a file,
// either a file of its own or appended to the setup program.
#pragma once
#include <stdint.h>

#include "base/file_system.h"
#include "base/str.h"
#include "base/vec.h"
#include "package/entry_name.h"
#include "package/jc_decompress.h"
#include "package/lzma_decompress.h"

const uint32_t kPackMagic = 0x6B636150;  // "Pack"
const uint32_t kPackTrailerSize = 16;
const uint32_t kPackRecordFixedSize = 32;  // a record is its name, a zero byte and these bytes

enum PackEntryKind : uint32_t {
    kPackDirectory = 0,
    kPackFile = 1,
    // Not a kind of the format: the setup marks so an entry that it reads where it lies instead of
    // writing it out (a package carried raw inside its own), and extraction passes it over.
    kPackLeftInPlace = 0xFFFFFFFFu,
};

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
    uint32_t dataOffset = 0;  // as the record says; the reader does not trust it
    FileTimes times;
    // Where the entry's data lies in the file, found from the data start and the stored sizes of
    // the entries before it.
    uint32_t position = 0;
    // The bytes that the entry's block unpacks to: its own size, and with a solid group those of the
    // files stored in the block after it (each with a stored size of 0, and a block size of 0).
    uint32_t blockSize = 0;
};

// What became of a package, worst first where several things happened.
enum class PackStatus : uint8_t {
    Ok,
    // Some files were kept because of the exclusion list: not a failure.
    HeldBack,
    // A file could not be written (problem names it); a partial file is removed again.
    NotWritten,
    // The file holds no package, or cannot be read.
    Missing,
    // The trailer, the index or an entry does not hold together (problem names the entry).
    Damaged,
};

struct PackArchive {
    Str path;
    // The stretch of the file that the package fills: the whole file, or a package carried raw as
    // an entry of another. Every size and offset of the package is bounded by this stretch.
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t dataStart = 0;  // from the start of the stretch
    Vec<PackEntry> entries;
    uint32_t totalSize = 0;
    // The entry or file behind the last failure, for the message that reports it.
    Str problem;

    // Set by the setup program, left empty by the authoring tool. `progress` is called after each
    // file written from entry data, with that file's entry; false stops the extraction. `adminRetry`
    // gives a user without administrator rights the chance to log on before a file that cannot be
    // created is tried again.
    bool (*progress)(void* context, const PackEntry& entry) = nullptr;
    void (*adminRetry)(void* context) = nullptr;
    void* context = nullptr;
    // With a suffix, every file is written beside its destination under the destination's name and
    // the suffix, and the extraction stops at the first failure; `staged` receives the destinations.
    // An empty suffix writes the files in their places, with the same stop and list (a folder that
    // the installation made holds nothing that a staged file would protect).
    const char* stagingSuffix = nullptr;
    Vec<Str> staged;

    // The memory of a pass over the entries, taken once for all of them: a block decodes through
    // one buffer that keeps the last `window` bytes it wrote and gains `piece` more at a time (a
    // block that reaches farther back gets a buffer of its whole size); stored bytes are read
    // `readPiece` bytes at a time. Smaller buffers are for tests.
    uint32_t window = kJcWindow;
    uint32_t piece = 8u << 20;
    uint32_t readPiece = 1u << 20;
    // Extraction decodes blocks of up to a solid group's size ahead on the other cores, with at
    // most this many threads besides its own (0: none). The files are the same for any number.
    uint32_t helpers = 8;
};

// Reads the trailer and the index of the package that fills `length` bytes from `start` of the file
// at `path` (a length of 0: up to the end of the file) and checks that they hold together: the
// index decodes whole and exactly, every record fits it, the entries' data fills the space
// between the data start and the index, every file stored in the block before it follows a block,
// and Windows can hold every entry's name (Damaged, with
// the first such entry as the problem, else). The hooks and buffer sizes of the archive stay as they are.
PackStatus PackOpen(PackArchive& archive, const Str& path, uint32_t start = 0, uint32_t length = 0);
// Decodes every entry of the open package and compares it with its checksum, writing nothing.
PackStatus PackVerify(PackArchive& archive);
// Writes every entry below `destination`. A damaged entry is not written; the others still are,
// unless the files are staged (an entry larger than the buffer is written as it decodes, and its
// file is removed again when damage shows up later on). The files of a solid group go together:
// damage anywhere in its block writes none of them, and names the group's first entry. A stopped
// extraction is NotWritten with no problem named.
PackStatus PackExtractAll(PackArchive& archive, const Str& destination, const Str& exclusions);
// Decodes a whole JC or LZMA block, told apart by its magic: as JcDecompress.
uint32_t DecompressBlock(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity);
// The worse of two results.
PackStatus WorseOf(PackStatus a, PackStatus b);

// Reads the unpacked index: the entry records. False when the index does not hold together: a
// record that runs past the end, fewer records than the count says, or bytes after the last one.
bool ParsePackIndex(const uint8_t* index, uint32_t indexSize, PackArchive& archive);
// True when the name's extension is among the examined extensions of the exclusion list.
bool IsExcluded(const Str& name, const Str& exclusions);
