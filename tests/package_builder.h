// Packages laid out byte by byte for the reader's tests and fuzz target, independently of the authoring tool.
#pragma once
#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "package/pack_reader.h"

// One entry as the test lays it out; the reader must cope with whatever is here.
struct Item {
    std::string name;
    uint32_t kind = kPackFile;
    std::vector<uint8_t> contents;
    bool compress = false;
    uint64_t creation = 0x01D9000011112222ull;
    uint64_t lastWrite = 0x01DA000033334444ull;
    // When set, the entry data holds these bytes and the index records this size, whatever the
    // contents say: for entries too large to lay out in full. A file in the block before records
    // a claimed size that is not 0 too.
    std::vector<uint8_t> stored;
    uint32_t claimedSize = 0;
    // The record gives the sizes of the contents, but no bytes are laid out: for kinds that have
    // no entry data.
    bool withoutData = false;
    // A file of a solid group after its first: the record gives the contents' size and a stored
    // size of 0, and no bytes are laid out; they are in the block of an item before.
    bool inBlockBefore = false;
};

// Names a result in the messages of failed tests.
inline void PrintTo(PackStatus status, std::ostream* out) {
    static const char* const kNames[] = {"Ok", "HeldBack", "ReplacedAtRestart", "NotWritten", "Missing", "Damaged"};
    *out << kNames[(int)status];
}

void PutU32(std::vector<uint8_t>& out, uint32_t value);
inline uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at) { return LoadLe32(bytes.data() + at); }
inline void SetU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { StoreLe32(bytes.data() + at, value); }

// Where the trailer's fields lie in a whole package, and where its index starts.
size_t IndexSizeAt(const std::vector<uint8_t>& package);
size_t IndexStoredSizeAt(const std::vector<uint8_t>& package);
size_t DataStartAt(const std::vector<uint8_t>& package);
size_t IndexStart(const std::vector<uint8_t>& package);

// Lays out host + entry data + index + trailer. The records' data offsets are deliberately
// wrong: the reader must find the data from the trailer alone.
std::vector<uint8_t> BuildPackage(const std::vector<Item>& items, bool compressIndex,
                                  const std::vector<uint8_t>& host = {});

Item FileItem(const std::string& name, const std::vector<uint8_t>& contents, bool compress = false);
