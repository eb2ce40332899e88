// The few file operations that the portable code needs, behind one seam: the Windows build uses
// the ANSI Win32 file API, the host build (authoring tool, tests, fuzzing) uses POSIX.
// Paths are written the Windows way; the host build reads backslashes as slashes.
#pragma once
#include <stdint.h>

#include "base/str.h"
#include "base/vec.h"

// FILETIME values: 100-nanosecond units since 1601-01-01 UTC.
struct FileTimes {
    uint64_t creation = 0;
    uint64_t lastWrite = 0;
};

class File {
public:
    File() {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File() { Close(); }

    // Shared for reading, so that a running setup can read its own executable.
    bool OpenRead(const Str& path);
    // Creates the file or truncates an existing one; other processes may still read it. After a
    // failure, WasInUse tells whether another program holds the file.
    bool CreateWrite(const Str& path);
    bool WasInUse() const { return inUse_; }
    // An existing file for reading and writing; other processes may read it but not write it.
    bool OpenReadWrite(const Str& path);
    bool IsOpen() const { return handle_ != kClosed; }
    // Returns the number of bytes read; short at the end of the file or on an error.
    uint32_t Read(void* buffer, uint32_t count);
    bool Write(const void* data, uint32_t count);
    bool Seek(uint32_t position);
    // -1 when the length cannot be taken.
    int64_t Length();
    bool SetTimes(const FileTimes& times);
    // Cuts the file at the current position.
    bool Truncate();
    void Close();

private:
    static const intptr_t kClosed = -1;
    intptr_t handle_ = kClosed;
    bool inUse_ = false;
};

enum class PathKind : uint8_t { None, File, Directory };
// What lies at `path`: nothing, a directory, or a file (anything else that is not a directory).
PathKind KindOf(const Str& path);
bool IsFile(const Str& path);
bool IsDirectory(const Str& path);
// Length of an existing regular file, -1 for a missing file or a directory.
int64_t FileLengthOf(const Str& path);
// Creates one directory level.
bool CreateDirectoryAt(const Str& path);
// Creates every missing directory along `path` up to its last backslash or slash.
void CreateDirectoriesAlong(const Str& path);
// Clears read-only, hidden and system attributes so that the file can be replaced.
bool SetNormalAttributes(const Str& path);
bool DeleteFileAt(const Str& path);
// Lets `replacement` take the place of `target` when Windows next starts; false where that cannot
// be arranged (and always on the host).
bool ReplaceAtRestart(const Str& replacement, const Str& target);

struct DirectoryItem {
    Str name;
    bool isDirectory = false;
    // A link to elsewhere (a junction or symbolic link): whoever empties a tree must not follow it.
    bool isLink = false;
    uint32_t size = 0;
    FileTimes times;
};
// Removes a folder with everything in it, links themselves but not what they lead to (Windows
// only). True when the folder is gone.
bool RemoveFolderTree(const Str& folder);

// The items of one directory, "." and ".." left out, in no particular order.
bool ListDirectory(const Str& directory, Vec<DirectoryItem>& items);
