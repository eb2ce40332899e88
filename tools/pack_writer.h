// Builds packages: the authoring side of the package reader.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

struct PackSource {
    std::string name;  // relative, backslashes; directories end with a backslash
    std::string path;  // where the file is read from
    bool isDirectory = false;
    uint64_t creation = 0;
    uint64_t lastWrite = 0;
    // Stored as it is, without a block of its own: a package that carries its own checksums.
    bool storeRaw = false;
    // The bytes are `content`, made by the tool; `path` only names them in messages.
    bool inMemory = false;
    std::vector<uint8_t> content;
    // An entry of the package at `path`, taken over as it is stored there: `storedSize` bytes at
    // `storedAt` in that file, which unpack to `size` bytes. Nothing is compressed again. The files
    // of a solid group are taken over together: the first with the group's block, those after it
    // with a stored size of 0 (IsTakenOverInBlockBefore), right behind it.
    bool copyStored = false;
    uint32_t storedAt = 0;
    uint32_t storedSize = 0;
    uint32_t size = 0;
};

// A file of a solid group, after its first, taken over as it is stored.
inline bool IsTakenOverInBlockBefore(const PackSource& source) {
    return source.copyStored && source.storedSize == 0 && source.size != 0;
}

struct PackStats {
    uint64_t files = 0;       // written so far
    uint64_t size = 0;        // of the files written
    uint64_t storedSize = 0;  // of the files written
    uint64_t encoded = 0;     // bytes compressed so far, also inside entries not yet written
};

// How entries are stored: LZMA blocks (Windows programs through the x86 filter), or JC blocks, the
// original format that every setup program reads.
enum class PackFormat : uint8_t { Jc, Lzma };

struct PackOptions {
    int level = 9;
    PackFormat format = PackFormat::Lzma;
    // Entries compressed at once. The package is the same for any number.
    unsigned threads = 1;
    // Bytes of files that entries done ahead of the one next in line may hold while they wait to be
    // written, so that one large entry does not make the others pile up in memory.
    uint64_t readAhead = 64ull << 20;
    // Heard often during the work, from any of the threads but never from two at once.
    std::function<void(const PackStats&)> progress;
};

// Takes the package's bytes in order; false when they cannot be written.
using PackSink = std::function<bool(const uint8_t* bytes, size_t size)>;

// The whole file, as long as it stays below 2 GiB.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);

// The unpacked bytes of a source: its content, its file, or its entry decoded.
bool ReadPackSource(const PackSource& source, std::vector<uint8_t>& bytes);

// How the symbolic links of a tree are taken. Unless `follow` is set each is refused; followed, a link
// must lead to a file or folder inside `within`. A link that leads nowhere is always refused.
struct LinkRule {
    bool follow = false;
    std::string within;
};

// Lists a directory tree in package order: sorted by name, each directory before what it holds. A
// link that the rule refuses stops it with "PATH: why" in `error`.
bool CollectPackSources(const std::string& directory, std::vector<PackSource>& sources, std::string& error,
                        const LinkRule& links = {});

// Writes the package of `sources` to `out`, after `hostSize` bytes that are already there
// (the stub of a setup program, or nothing). Every entry of 4 bytes or more is stored as a block of
// the options' format, whose checksum covers it, unless the entry is marked to be stored raw; the
// index always as a JC block.
bool WritePackage(const std::vector<PackSource>& sources, uint32_t hostSize, const PackOptions& options,
                  const PackSink& sink, PackStats& stats, std::string& error);
// The same, appended to `out`, on one thread.
bool WritePackage(const std::vector<PackSource>& sources, uint32_t hostSize, int level, std::vector<uint8_t>& out,
                  PackStats& stats, std::string& error, PackFormat format = PackFormat::Lzma);

// The threads that `PackOptions::threads` can use on this machine.
unsigned PackCoreCount();
