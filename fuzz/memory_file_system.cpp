/*
 * Keeps a whole file system in one map from full path to node, a folder being a node with no file,
 * and starts it with only the root "/". Every path call first goes through Walk, which turns a
 * given path into a map key and checks that each folder on the way exists. File objects hold a
 * handle into a second map of open files, each sharing its MemoryFile through a shared_ptr and
 * keeping its own position. Handles count up from 1 and are never reused, and a deleted file's
 * bytes stay alive while any handle still shares them.
 */
#include "memory_file_system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "base/file_system.h"

namespace {

const size_t kLongestName = 255;
const size_t kLongestPath = 4095;

// A path walked from the root: the full path of its last component, which need not exist, and
// whether the path asks for a folder there (a trailing slash, "." or "..").
struct Walked {
    bool ok = false;
    std::string path;
    bool folder = false;
};

bool IsFolder(const std::string& path) {
    const auto found = MemoryFileSystem().find(path);
    return found != MemoryFileSystem().end() && !found->second.file;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Backslashes are read as slashes, as the POSIX build does. The path is built in place, a
// component at a time: this runs for every call the reader makes.
Walked Walk(const Str& given) {
    Walked walked;
    const char* text = given.c_str();
    const size_t length = given.size();
    if (length == 0 || !IsSeparator(text[0]) || length > kLongestPath) return walked;
    std::string& at = walked.path;  // empty for the root until the end
    at.reserve(length + 1);
    // Holding the last component back lets it be a file or a name not yet made, while every
    // earlier one must be an existing folder. For "/a/../b", "a" is entered and checked as a
    // folder, ".." cuts it back to "", and "b" ends as "/b" with folder false.
    const char* pending = nullptr;  // the last component read, not yet entered
    size_t pendingLength = 0;
    for (size_t start = 1; start <= length;) {
        size_t end = start;
        while (end < length && !IsSeparator(text[end])) ++end;
        const size_t size = end - start;
        if (size > kLongestName) return walked;
        if (size != 0) {
            if (pending) {
                // Only a folder that exists can be walked through, "." and ".." included.
                at.append("/").append(pending, pendingLength);
                if (!IsFolder(at)) return walked;
                pending = nullptr;
            }
            if (size == 2 && text[start] == '.' && text[start + 1] == '.') {
                // At the root ".." has nothing to cut and stays at the root.
                if (!at.empty()) at.resize(at.rfind('/'));
            } else if (size != 1 || text[start] != '.') {
                pending = text + start;
                pendingLength = size;
            }
        }
        start = end + 1;
    }
    // A path whose last component is "." or "..", or that ends in a separator, asks for a folder,
    // so "/a/" walks to "/a" with folder true.
    walked.folder = !pending || IsSeparator(text[length - 1]);
    if (pending) at.append("/").append(pending, pendingLength);
    if (at.empty()) at = "/";
    walked.ok = true;
    return walked;
}

// Position may be set past the end by Seek; Read then gives 0 bytes and Write fills the gap with
// zeros.
struct OpenFile {
    std::shared_ptr<MemoryFile> file;
    size_t position = 0;
    bool writable = false;
};

std::map<intptr_t, OpenFile>& OpenFiles() {
    static std::map<intptr_t, OpenFile> files;
    return files;
}

intptr_t Open(const std::shared_ptr<MemoryFile>& file, bool writable) {
    // Pre-increment makes the first handle 1.
    static intptr_t next = 0;
    OpenFiles()[++next] = {file, 0, writable};
    return next;
}

// The pointer stays valid until that handle is closed, since std::map never moves its elements.
OpenFile* Opened(intptr_t handle) {
    const auto found = OpenFiles().find(handle);
    return found == OpenFiles().end() ? nullptr : &found->second;
}

// The file at an existing path, or null.
std::shared_ptr<MemoryFile> FileAt(const Str& path) {
    const Walked walked = Walk(path);
    // A path that asks for a folder gives null even when a file exists at that name.
    if (!walked.ok || walked.folder) return nullptr;
    const auto found = MemoryFileSystem().find(walked.path);
    return found == MemoryFileSystem().end() ? nullptr : found->second.file;
}

}  // namespace

std::map<std::string, MemoryNode>& MemoryFileSystem() {
    static std::map<std::string, MemoryNode> nodes = {{"/", MemoryNode{}}};
    return nodes;
}

bool File::OpenRead(const Str& path) {
    Close();
    if (const auto file = FileAt(path)) handle_ = Open(file, false);
    return IsOpen();
}

// Walk has already checked every folder above the name, so a new file is only made inside an
// existing folder. An existing file is emptied in place, so other handles on it see the truncation
// too.
bool File::CreateWrite(const Str& path) {
    Close();
    const Walked walked = Walk(path);
    if (!walked.ok || walked.folder) return false;
    auto found = MemoryFileSystem().find(walked.path);
    if (found == MemoryFileSystem().end()) {
        found = MemoryFileSystem().emplace(walked.path, MemoryNode{std::make_shared<MemoryFile>()}).first;
    } else if (!found->second.file) {
        return false;  // a folder
    }
    found->second.file->bytes.clear();
    handle_ = Open(found->second.file, true);
    return true;
}

bool File::OpenReadWrite(const Str& path) {
    Close();
    if (const auto file = FileAt(path)) handle_ = Open(file, true);
    return IsOpen();
}

uint32_t File::Read(void* buffer, uint32_t count) {
    OpenFile* open = Opened(handle_);
    if (!open || open->position >= open->file->bytes.size()) return 0;
    const size_t got = std::min<size_t>(count, open->file->bytes.size() - open->position);
    memcpy(buffer, open->file->bytes.data() + open->position, got);
    open->position += got;
    return (uint32_t)got;
}

bool File::Write(const void* data, uint32_t count) {
    OpenFile* open = Opened(handle_);
    if (!open || !open->writable) return false;
    std::vector<uint8_t>& bytes = open->file->bytes;
    // Grows the file when the write reaches past its end; writing at the current end appends.
    if (bytes.size() < open->position + count) bytes.resize(open->position + count);
    if (count != 0) memcpy(bytes.data() + open->position, data, count);
    open->position += count;
    return true;
}

// Any position is taken, with no check against the length.
bool File::Seek(uint32_t position) {
    OpenFile* open = Opened(handle_);
    if (open) open->position = position;
    return open != nullptr;
}

int64_t File::Length() {
    OpenFile* open = Opened(handle_);
    return open ? (int64_t)open->file->bytes.size() : -1;
}

bool File::SetTimes(const FileTimes& times) {
    OpenFile* open = Opened(handle_);
    if (open) open->file->lastWrite = times.lastWrite;
    return open != nullptr;
}

bool File::Truncate() {
    OpenFile* open = Opened(handle_);
    if (!open || !open->writable) return false;
    // Cuts at the position but never lengthens the file.
    open->file->bytes.resize(std::min(open->position, open->file->bytes.size()));
    return true;
}

void File::Close() {
    if (IsOpen()) OpenFiles().erase(handle_);
    handle_ = kClosed;
}

bool IsFile(const Str& path) { return FileAt(path) != nullptr; }

bool IsDirectory(const Str& path) {
    const Walked walked = Walk(path);
    return walked.ok && IsFolder(walked.path);
}

int64_t FileLengthOf(const Str& path) {
    const auto file = FileAt(path);
    return file ? (int64_t)file->bytes.size() : -1;
}

// Emplace fails for any existing node, so making a folder that already exists returns false, as
// does a name already used by a file.
bool CreateDirectoryAt(const Str& path) {
    const Walked walked = Walk(path);
    // The walk needs only the folders above it to exist, so one call makes one level.
    return walked.ok && MemoryFileSystem().emplace(walked.path, MemoryNode{}).second;
}

bool DeleteFileAt(const Str& path) {
    const Walked walked = Walk(path);
    if (!walked.ok || walked.folder) return false;
    const auto found = MemoryFileSystem().find(walked.path);
    if (found == MemoryFileSystem().end() || !found->second.file) return false;
    // Open handles keep the bytes, as on POSIX.
    MemoryFileSystem().erase(found);
    return true;
}

// Always fails: nothing is replaced at restart here.
bool ReplaceAtRestart(const Str&, const Str&) { return false; }

bool SetNormalAttributes(const Str& path) {
    const Walked walked = Walk(path);
    // Only checks that the path exists; it works the same for files and folders.
    return walked.ok && MemoryFileSystem().count(walked.path) != 0;
}

bool ListDirectory(const Str& directory, Vec<DirectoryItem>& items) {
    const Walked walked = Walk(directory);
    if (!walked.ok || !IsFolder(walked.path)) return false;
    // Keys under a folder sort together right after its prefix, so the scan starts at the prefix
    // and stops at the first key that lacks it.
    const std::string prefix = walked.path == "/" ? "/" : walked.path + "/";
    for (auto at = MemoryFileSystem().lower_bound(prefix); at != MemoryFileSystem().end(); ++at) {
        if (at->first.compare(0, prefix.size(), prefix) != 0) break;
        const std::string name = at->first.substr(prefix.size());
        // An empty name is the folder itself ("/" when listing the root); names with a slash lie
        // deeper and are skipped.
        if (name.empty() || name.find('/') != std::string::npos) continue;
        DirectoryItem item;
        item.name = Str(name.c_str(), (uint32_t)name.size());
        item.isDirectory = !at->second.file;
        item.size = at->second.file ? (uint32_t)at->second.file->bytes.size() : 0;
        // Folders report size and times of 0; files give their lastWrite as both times.
        item.times.creation = item.times.lastWrite = at->second.file ? at->second.file->lastWrite : 0;
        if (!items.Push(static_cast<DirectoryItem&&>(item))) OutOfMemory();
    }
    return true;
}

void OutOfMemory() {
    fputs("out of memory\n", stderr);
    abort();
}
