// The file system of a fuzz target, held in memory: the same calls as the host build's POSIX one,
// with the same outcomes for what the package reader does (a path is walked a component at a time,
// ".." to the folder above, and every folder on the way must exist), but without a system call, so
// that extracting a package costs microseconds. Paths start at "/"; names are at most 255 bytes.
#pragma once
#include <stdint.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct MemoryFile {
    std::vector<uint8_t> bytes;
    uint64_t lastWrite = 0;
};

// A folder when `file` is null.
struct MemoryNode {
    std::shared_ptr<MemoryFile> file;
};

// Every file and folder by its full path ("/a/b"), "/" included: the fuzz target reads and clears
// what the code under test made.
std::map<std::string, MemoryNode>& MemoryFileSystem();
