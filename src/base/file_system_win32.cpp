/*
 * Backs the file seam with the ANSI Win32 API. File keeps a HANDLE cast to intptr_t, and kClosed
 * (-1) equals INVALID_HANDLE_VALUE, so a failed CreateFileA leaves the File closed. FILETIME
 * halves are joined into, and split from, the 64-bit counts of FileTimes. CreateWrite,
 * OpenReadWrite and CreateDirectoryAt report to the journal so that a run can undo what they
 * change; the other calls do not.
 */
#include <windows.h>

#include "base/scoped.h"
#include "base/exit_codes.h"
#include "base/file_system.h"
#include "base/journal.h"

namespace {

HANDLE AsHandle(intptr_t handle) { return (HANDLE)handle; }

uint64_t FromFiletime(const FILETIME& time) {
    // The high DWORD goes above the low one: high 1 and low 5 give 0x100000005.
    return ((uint64_t)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

FILETIME ToFiletime(uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = (DWORD)value;
    time.dwHighDateTime = (DWORD)(value >> 32);
    return time;
}

}  // namespace

PathKind KindOf(const Str& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return PathKind::None;
    return data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Directory : PathKind::File;
}

bool File::OpenRead(const Str& path) {
    Close();
    // With FILE_SHARE_READ only, the open fails while another handle holds the file for writing.
    handle_ = (intptr_t)CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

bool File::CreateWrite(const Str& path) {
    Close();
    inUse_ = false;
    // The journal notes the path first, keeping a copy of an existing file; when that fails
    // nothing is opened. InjectedFault lets a test build fail here.
    if (!JournalNoteFile(path) || InjectedFault(FaultKind::Write)) return false;
    handle_ = (intptr_t)CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (IsOpen()) return true;
    DWORD error = GetLastError();
    // The reason is taken from the first attempt, before the second attempt overwrites the last
    // error. WasInUse keeps it even when the fallback below succeeds.
    inUse_ = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    // A hidden or system file refuses CREATE_ALWAYS but can still be opened and cut.
    handle_ = (intptr_t)CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    // The fresh handle stands at offset 0, so SetEndOfFile empties the file; if that fails, the
    // handle is closed and the call fails.
    if (IsOpen() && !SetEndOfFile(AsHandle(handle_))) Close();
    return IsOpen();
}

bool File::OpenReadWrite(const Str& path) {
    Close();
    if (!JournalNoteFile(path)) return false;
    handle_ = (intptr_t)CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return IsOpen();
}

uint32_t File::Read(void* buffer, uint32_t count) {
    DWORD done = 0;
    // A single ReadFile call: a failure gives 0 even if some bytes arrived.
    if (!IsOpen() || !ReadFile(AsHandle(handle_), buffer, count, &done, nullptr)) return 0;
    return done;
}

bool File::Write(const void* data, uint32_t count) {
    DWORD done = 0;
    // A short write counts as a failure.
    return IsOpen() && WriteFile(AsHandle(handle_), data, count, &done, nullptr) && done == count;
}

bool File::Seek(uint32_t position) {
    // Only the low 32 bits of the position are passed, with no high part, so
    // INVALID_SET_FILE_POINTER alone marks a failure.
    return IsOpen() && SetFilePointer(AsHandle(handle_), (LONG)position, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

int64_t File::Length() {
    LARGE_INTEGER size;
    if (!IsOpen() || !GetFileSizeEx(AsHandle(handle_), &size)) return -1;
    return size.QuadPart;
}

bool File::SetTimes(const FileTimes& times) {
    FILETIME creation = ToFiletime(times.creation), lastWrite = ToFiletime(times.lastWrite);
    return IsOpen() && SetFileTime(AsHandle(handle_), &creation, nullptr, &lastWrite);
}

bool File::Truncate() { return IsOpen() && SetEndOfFile(AsHandle(handle_)); }

void File::Close() {
    if (IsOpen()) CloseHandle(AsHandle(handle_));
    handle_ = kClosed;
}

bool IsFile(const Str& path) { return KindOf(path) == PathKind::File; }

bool IsDirectory(const Str& path) { return KindOf(path) == PathKind::Directory; }

int64_t FileLengthOf(const Str& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return ((int64_t)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

bool CreateDirectoryAt(const Str& path) {
    // The folder is noted only after it is made; when noting fails, the call reports false
    // although the folder exists.
    return CreateDirectoryA(path.c_str(), nullptr) && JournalNoteFolder(path);
}

bool SetNormalAttributes(const Str& path) { return SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL) != 0; }

bool DeleteFileAt(const Str& path) { return DeleteFileA(path.c_str()) != 0; }

bool ReplaceAtRestart(const Str& replacement, const Str& target) {
    return MoveFileExA(replacement.c_str(), target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFolderTree(const Str& folder) {
    const Str below = folder.EndsWith('\\') ? folder : folder + "\\";
    Vec<DirectoryItem> items;
    // A listing that fails leaves items empty, and only the final RemoveDirectoryA is tried.
    ListDirectory(below, items);
    for (const DirectoryItem& item : items) {
        const Str path = below + item.name;
        // Real folders are emptied by recursion. A link to a folder is removed as an entry without
        // going into it. A file has its attributes cleared so that a read-only one can be deleted.
        if (item.isDirectory && !item.isLink) {
            RemoveFolderTree(path);
        } else if (item.isDirectory) {
            RemoveDirectoryA(path.c_str());
        } else {
            SetNormalAttributes(path);
            DeleteFileA(path.c_str());
        }
    }
    // True only when the folder itself is gone; a failure further down shows up only as a folder
    // that is not empty.
    return RemoveDirectoryA(below.c_str()) != 0;
}

bool ListDirectory(const Str& directory, Vec<DirectoryItem>& items) {
    Str pattern = directory;
    // A trailing separator is added so that "*" matches the items inside rather than the folder
    // itself.
    if (!pattern.EndsWith('\\') && !pattern.EndsWith('/')) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    HANDLE first = FindFirstFileA(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) return false;
    ScopedFind search(first);
    do {
        const char* name = found.cFileName;
        // The directory itself and its parent.
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]))) continue;
        DirectoryItem item;
        item.name = found.cFileName;
        item.isDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        item.isLink = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        // Only the low 32 bits of the size are kept.
        item.size = found.nFileSizeLow;
        item.times.creation = FromFiletime(found.ftCreationTime);
        item.times.lastWrite = FromFiletime(found.ftLastWriteTime);
        items.Push(static_cast<DirectoryItem&&>(item));
    } while (FindNextFileA(search.get(), &found));
    return true;
}

// Ends the process at once with kExitOutOfMemory (8).
void OutOfMemory() { ExitProcess(kExitOutOfMemory); }
