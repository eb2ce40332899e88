/*
 * Backs the file seam on POSIX for the host build. Every path goes through NativePath before it
 * reaches the system. File keeps a file descriptor in handle_, with kClosed (-1) as the closed
 * mark. Times are converted between timespec and the FILETIME count that FileTimes holds. Nothing
 * here notes anything to a journal, and running out of memory ends the process with abort.
 */
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_system.h"

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
const uint64_t kUnixEpochInFiletime = 11644473600ull * 10000000ull;

// Each backslash becomes a slash, so "C:\a\b" reads as "C:/a/b"; nothing else in the path changes.
Str NativePath(const Str& path) {
    Str native(path);
    for (uint32_t i = 0; i < native.size(); ++i)
        if (native[i] == '\\') native[i] = '/';
    return native;
}

// Example: tv_sec 1 and tv_nsec 500 give the epoch offset plus 10000000 plus 5; nanoseconds below
// 100 are dropped.
uint64_t ToFiletime(const struct timespec& time) {
    return kUnixEpochInFiletime + (uint64_t)time.tv_sec * 10000000ull + (uint64_t)time.tv_nsec / 100;
}

struct timespec FromFiletime(uint64_t value) {
    struct timespec time = {};
    // A time before 1970 cannot be told as a timespec here and comes back as zero, the Unix epoch
    // itself.
    if (value >= kUnixEpochInFiletime) {
        value -= kUnixEpochInFiletime;
        time.tv_sec = (time_t)(value / 10000000ull);
        time.tv_nsec = (long)(value % 10000000ull) * 100;
    }
    return time;
}

// stat follows links, so a link answers for what it leads to.
bool StatOf(const Str& path, struct stat& info) { return stat(NativePath(path).c_str(), &info) == 0; }

}  // namespace

bool File::OpenRead(const Str& path) {
    Close();
    handle_ = open(NativePath(path).c_str(), O_RDONLY);
    struct stat info;
    // open succeeds on a directory with O_RDONLY, so a directory is closed again and reported as a
    // failure, as on Windows.
    if (IsOpen() && (fstat((int)handle_, &info) != 0 || S_ISDIR(info.st_mode))) Close();
    return IsOpen();
}

bool File::CreateWrite(const Str& path) {
    Close();
    handle_ = open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return IsOpen();
}

// POSIX has no share modes: the host build cannot keep other writers out.
bool File::OpenReadWrite(const Str& path) {
    Close();
    handle_ = open(NativePath(path).c_str(), O_RDWR);
    return IsOpen();
}

uint32_t File::Read(void* buffer, uint32_t count) {
    uint32_t done = 0;
    // read may return fewer bytes than asked, so it is called again until the count is met; 0 (end
    // of file) or -1 (error) stops the loop with what was read so far.
    while (IsOpen() && done < count) {
        ssize_t got = read((int)handle_, (char*)buffer + done, count - done);
        if (got <= 0) break;
        done += (uint32_t)got;
    }
    return done;
}

bool File::Write(const void* data, uint32_t count) {
    uint32_t done = 0;
    while (IsOpen() && done < count) {
        ssize_t put = write((int)handle_, (const char*)data + done, count - done);
        // A write of 0 or -1 fails the whole call; any bytes already written stay in the file.
        if (put <= 0) return false;
        done += (uint32_t)put;
    }
    return IsOpen();
}

bool File::Seek(uint32_t position) { return IsOpen() && lseek((int)handle_, (off_t)position, SEEK_SET) >= 0; }

int64_t File::Length() {
    struct stat info;
    if (!IsOpen() || fstat((int)handle_, &info) != 0) return -1;
    return info.st_size;
}

// POSIX keeps no creation time: the last-write time is what survives.
bool File::SetTimes(const FileTimes& times) {
    // Access and modification time both take the last-write time.
    struct timespec stamps[2] = {FromFiletime(times.lastWrite), FromFiletime(times.lastWrite)};
    return IsOpen() && futimens((int)handle_, stamps) == 0;
}

bool File::Truncate() {
    // The position comes from lseek with SEEK_CUR; a closed file gives -1 and fails without
    // calling ftruncate.
    off_t position = IsOpen() ? lseek((int)handle_, 0, SEEK_CUR) : -1;
    return position >= 0 && ftruncate((int)handle_, position) == 0;
}

void File::Close() {
    if (IsOpen()) close((int)handle_);
    handle_ = kClosed;
}

PathKind KindOf(const Str& path) {
    struct stat info;
    if (!StatOf(path, info)) return PathKind::None;
    // Unlike IsFile, which wants a regular file, anything that is not a directory counts as a file
    // here.
    return S_ISDIR(info.st_mode) ? PathKind::Directory : PathKind::File;
}

bool IsFile(const Str& path) {
    struct stat info;
    return StatOf(path, info) && S_ISREG(info.st_mode);
}

bool IsDirectory(const Str& path) {
    struct stat info;
    return StatOf(path, info) && S_ISDIR(info.st_mode);
}

int64_t FileLengthOf(const Str& path) {
    struct stat info;
    if (!StatOf(path, info) || S_ISDIR(info.st_mode)) return -1;
    return info.st_size;
}

bool CreateDirectoryAt(const Str& path) { return mkdir(NativePath(path).c_str(), 0755) == 0; }

bool DeleteFileAt(const Str& path) { return unlink(NativePath(path).c_str()) == 0; }

bool ReplaceAtRestart(const Str&, const Str&) { return false; }

bool SetNormalAttributes(const Str& path) {
    struct stat info;
    // Only the owner's write bit is added, the nearest thing to clearing read-only; the other mode
    // bits stay.
    return StatOf(path, info) && chmod(NativePath(path).c_str(), info.st_mode | S_IWUSR) == 0;
}

bool ListDirectory(const Str& directory, Vec<DirectoryItem>& items) {
    Str native = NativePath(directory);
    DIR* listing = opendir(native.c_str());
    if (!listing) return false;
    // The trailing slash lets each entry name be joined straight onto the folder.
    if (!native.EndsWith('/')) native += '/';
    while (struct dirent* entry = readdir(listing)) {
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, "..")) continue;
        // A link that leads nowhere is listed, as Windows lists it, so that it is seen.
        struct stat info, own;
        // lstat looks at the entry itself. A link whose target is missing fails stat, keeps its
        // own lstat data and stays listed. An entry that vanished between readdir and stat is
        // passed over.
        const bool isLink = lstat((native + entry->d_name).c_str(), &own) == 0 && S_ISLNK(own.st_mode);
        if (stat((native + entry->d_name).c_str(), &info) != 0 && !isLink) continue;
        if (isLink && stat((native + entry->d_name).c_str(), &info) != 0) info = own;
        DirectoryItem item;
        item.name = entry->d_name;
        item.isDirectory = S_ISDIR(info.st_mode);
        item.isLink = isLink;
        item.size = (uint32_t)info.st_size;
        // Both times take the modification time.
        item.times.creation = item.times.lastWrite = ToFiletime(info.st_mtim);
        items.Push(static_cast<DirectoryItem&&>(item));
    }
    closedir(listing);
    return true;
}

void OutOfMemory() {
    fputs("out of memory\n", stderr);
    abort();
}
