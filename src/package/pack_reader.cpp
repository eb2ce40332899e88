#include "package/pack_reader.h"

#include <stdlib.h>
#include <string.h>

#include "package/jc_decompress.h"

namespace {

// Every size and offset of a package is a signed 32-bit number.
const uint32_t kLargestPackSize = 0x7FFFFFFFu;

uint32_t ReadU32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Only files with contents occupy bytes of the entry data.
bool HasData(const PackEntry& entry) { return entry.kind == kPackFile && entry.size != 0; }

// The contents of a stored entry or index: the stored bytes themselves when they are raw, else the
// block decoded into a fresh buffer, which must yield exactly `size` bytes that match the block's
// checksum. Null with `status` set when the bytes are damaged or the memory cannot be had; the
// buffer is released with ReleaseContents.
uint8_t* Unpack(uint8_t* stored, uint32_t storedSize, uint32_t size, PackStatus& status) {
    if (storedSize == size) return stored;
    // A block whose header names another size is found out before a buffer of `size` is taken.
    if (size == 0 || storedSize < kJcHeaderSize || JcLoadLe32(stored + 2) != size) {
        status = PackStatus::Damaged;
        return nullptr;
    }
    uint8_t* unpacked = (uint8_t*)malloc(size);
    if (!unpacked) {
        status = PackStatus::NotWritten;
        return nullptr;
    }
    if (JcDecompress(stored, storedSize, unpacked, size) != size) {
        free(unpacked);
        status = PackStatus::Damaged;
        return nullptr;
    }
    return unpacked;
}

void ReleaseContents(uint8_t* stored, uint8_t* contents) {
    if (contents != stored) free(contents);
    free(stored);
}

// Reads the `storedSize` bytes at `position` and unpacks them to `size` bytes; see Unpack. `stored`
// receives the buffer read, for ReleaseContents.
uint8_t* ReadContents(File& package, uint32_t position, uint32_t storedSize, uint32_t size, uint8_t*& stored,
                      PackStatus& status) {
    stored = (uint8_t*)malloc(storedSize ? storedSize : 1);
    if (!stored) {
        status = PackStatus::NotWritten;
        return nullptr;
    }
    if (!package.Seek(position) || package.Read(stored, storedSize) != storedSize) {
        status = PackStatus::Damaged;
        return nullptr;
    }
    return Unpack(stored, storedSize, size, status);
}

bool OpenForWriting(PackArchive& archive, File& file, const Str& path) {
    if (file.CreateWrite(path)) return true;
    SetNormalAttributes(path);
    if (archive.adminRetry) archive.adminRetry(archive.context);
    while (!file.CreateWrite(path))
        if (!file.WasInUse() || !archive.retryInUse || !archive.retryInUse(archive.context, path)) return false;
    return true;
}

// Writes the whole contents and the times; a file that cannot be completed is removed again.
bool WriteWhole(File& file, const Str& path, const uint8_t* contents, uint32_t size, const FileTimes& times) {
    bool written = file.Write(contents, size) && file.SetTimes(times);
    file.Close();
    if (!written) DeleteFileAt(path);
    return written;
}

void ReportProgress(PackArchive& archive, uint32_t entryIndex) {
    if (archive.progress) archive.progress(archive.context, archive.entries[entryIndex]);
}

PackStatus Fail(PackArchive& archive, PackStatus status, const Str& problem) {
    archive.problem = problem;
    return status;
}

PackStatus WriteEntry(PackArchive& archive, File& package, uint32_t position, uint32_t entryIndex, const Str& target) {
    const PackEntry& entry = archive.entries[entryIndex];
    File file;
    if (entry.size == 0) {
        if (!OpenForWriting(archive, file, target)) return Fail(archive, PackStatus::NotWritten, target);
        return WriteWhole(file, target, nullptr, 0, entry.times) ? PackStatus::Ok
                                                                 : Fail(archive, PackStatus::NotWritten, target);
    }
    PackStatus status = PackStatus::Ok;
    uint8_t* stored = nullptr;
    uint8_t* contents = ReadContents(package, position, entry.storedSize, entry.size, stored, status);
    if (!contents) {
        status = Fail(archive, status, status == PackStatus::Damaged ? entry.name : target);
    } else if (OpenForWriting(archive, file, target)) {
        if (!WriteWhole(file, target, contents, entry.size, entry.times))
            status = Fail(archive, PackStatus::NotWritten, target);
    } else if (file.WasInUse() && archive.replaceInUseAtRestart) {
        // The old file stays until Windows starts again; the new one waits beside it.
        Str beside = target + ".qbnew";
        if (file.CreateWrite(beside) && WriteWhole(file, beside, contents, entry.size, entry.times) &&
            ReplaceAtRestart(beside, target) && archive.restartFiles.Push(target)) {
            status = PackStatus::ReplacedAtRestart;
        } else {
            DeleteFileAt(beside);
            status = Fail(archive, PackStatus::NotWritten, target);
        }
    } else {
        status = Fail(archive, PackStatus::NotWritten, target);
    }
    ReportProgress(archive, entryIndex);
    ReleaseContents(stored, contents);
    return status;
}

}  // namespace

PackStatus WorseOf(PackStatus a, PackStatus b) { return a > b ? a : b; }

bool ParsePackIndex(const uint8_t* index, uint32_t indexSize, PackArchive& archive) {
    if (indexSize < 4) return false;
    uint32_t count = ReadU32(index);
    // Every record takes at least its fixed fields and the name's zero byte.
    if (count > (indexSize - 4) / (kPackRecordFixedSize + 1)) return false;
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* nameEnd = (const uint8_t*)memchr(index + at, 0, indexSize - at);
        if (!nameEnd) return false;
        uint32_t nameLength = (uint32_t)(nameEnd - (index + at));
        if (indexSize - at - nameLength - 1 < kPackRecordFixedSize) return false;
        const uint8_t* fields = nameEnd + 1;
        PackEntry entry;
        entry.name = Str((const char*)(index + at), nameLength);
        entry.kind = ReadU32(fields);
        entry.size = ReadU32(fields + 4);
        entry.storedSize = ReadU32(fields + 8);
        entry.dataOffset = ReadU32(fields + 12);
        entry.times.creation = ReadU32(fields + 16) | (uint64_t)ReadU32(fields + 20) << 32;
        entry.times.lastWrite = ReadU32(fields + 24) | (uint64_t)ReadU32(fields + 28) << 32;
        if (entry.size > kLargestPackSize || entry.storedSize > kLargestPackSize) return false;
        archive.totalSize += entry.kind == kPackDirectory ? 0 : entry.size;
        if (!archive.entries.Push(static_cast<PackEntry&&>(entry))) return false;
        at += nameLength + 1 + kPackRecordFixedSize;
    }
    return at == indexSize;
}

PackStatus PackOpen(PackArchive& archive, const Str& path) {
    archive.path = path;
    archive.entries.clear();
    archive.restartFiles.clear();
    archive.totalSize = 0;
    archive.dataStart = 0;
    archive.problem = Str();

    int64_t length = FileLengthOf(path);
    File file;
    if (length < kPackTrailerSize || !file.OpenRead(path)) return Fail(archive, PackStatus::Missing, path);
    if (length > kLargestPackSize) return Fail(archive, PackStatus::Damaged, path);
    uint8_t raw[kPackTrailerSize];
    uint32_t trailerAt = (uint32_t)length - kPackTrailerSize;
    if (!file.Seek(trailerAt) || file.Read(raw, kPackTrailerSize) != kPackTrailerSize)
        return Fail(archive, PackStatus::Missing, path);
    PackTrailer trailer;
    trailer.indexSize = ReadU32(raw);
    trailer.indexStoredSize = ReadU32(raw + 4);
    trailer.dataStart = ReadU32(raw + 8);
    trailer.magic = ReadU32(raw + 12);
    if (trailer.magic != kPackMagic) return Fail(archive, PackStatus::Missing, path);
    archive.dataStart = trailer.dataStart;
    if (trailer.indexStoredSize > trailerAt || trailer.dataStart > trailerAt - trailer.indexStoredSize ||
        trailer.indexSize > kLargestPackSize)
        return Fail(archive, PackStatus::Damaged, path);

    uint32_t indexAt = trailerAt - trailer.indexStoredSize;
    PackStatus status = PackStatus::Ok;
    uint8_t* stored = nullptr;
    uint8_t* index = ReadContents(file, indexAt, trailer.indexStoredSize, trailer.indexSize, stored, status);
    if (index && !ParsePackIndex(index, trailer.indexSize, archive)) status = PackStatus::Damaged;
    ReleaseContents(stored, index);
    if (status != PackStatus::Ok) return Fail(archive, status, path);

    // The entries' data fills the space between the data start and the index exactly.
    uint64_t dataSize = 0;
    for (const PackEntry& entry : archive.entries) {
        if (HasData(entry)) dataSize += entry.storedSize;
        bool nameless = entry.kind == kPackDirectory && entry.name.empty();
        if (!IsSafeEntryName(entry.name) && !nameless) return Fail(archive, PackStatus::Damaged, entry.name);
    }
    if (dataSize != indexAt - trailer.dataStart) return Fail(archive, PackStatus::Damaged, path);
    return PackStatus::Ok;
}

PackStatus PackVerify(PackArchive& archive) {
    File package;
    if (!package.OpenRead(archive.path)) return Fail(archive, PackStatus::Missing, archive.path);
    uint64_t position = archive.dataStart;
    for (const PackEntry& entry : archive.entries) {
        if (!HasData(entry)) continue;
        PackStatus status = PackStatus::Ok;
        uint8_t* stored = nullptr;
        uint8_t* contents = position + entry.storedSize <= kLargestPackSize
                                ? ReadContents(package, (uint32_t)position, entry.storedSize, entry.size, stored, status)
                                : nullptr;
        if (!contents && status == PackStatus::Ok) status = PackStatus::Damaged;
        ReleaseContents(stored, contents);
        if (status != PackStatus::Ok) return Fail(archive, status, entry.name);
        position += entry.storedSize;
    }
    return PackStatus::Ok;
}

bool IsSafeEntryName(const Str& name) {
    if (name.empty() || IsSeparator(name[0]) || name.Find(':') != Str::npos) return false;
    uint32_t start = 0;
    while (start <= name.size()) {
        uint32_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        bool onlyDotsAndBlanks = end > start, hasDot = false;
        for (uint32_t i = start; i < end; ++i) {
            hasDot |= name[i] == '.';
            onlyDotsAndBlanks &= name[i] == '.' || name[i] == ' ';
        }
        // A lone "." names the directory itself and is harmless.
        if (onlyDotsAndBlanks && hasDot && !(end - start == 1)) return false;
        start = end + 1;
    }
    return true;
}

bool IsExcluded(const Str& name, const Str& exclusions) {
    if (exclusions.empty()) return false;
    uint32_t dot = name.FindLast('.');
    if (dot == Str::npos || name.Find('\\', dot) != Str::npos || name.Find('/', dot) != Str::npos) return false;
    Str extension = name.Sub(dot + 1);

    uint32_t examined = 0;
    for (uint32_t i = 0; i < exclusions.size(); ++i) examined += exclusions[i] == '|';
    if (examined == 0) examined = 1;
    uint32_t start = 0;
    for (uint32_t i = 0; i < examined; ++i) {
        uint32_t bar = exclusions.Find('|', start);
        uint32_t end = bar == Str::npos ? exclusions.size() : bar;
        if (exclusions.Sub(start, end - start) == extension) return true;
        start = end + 1;
    }
    return false;
}

void CreateDirectoriesAlong(const Str& path) {
    if (IsDirectory(path)) return;
    for (uint32_t i = 0; i < path.size(); ++i) {
        if (!IsSeparator(path[i])) continue;
        Str part = path.Sub(0, i + 1);
        // A drive root or a network server cannot be created and is passed over.
        if (!IsDirectory(part)) CreateDirectoryAt(part);
    }
}

PackStatus PackExtractAll(PackArchive& archive, const Str& destination, const Str& exclusions) {
    Str base = destination;
    if (!base.EndsWith('\\')) base += '\\';
    File package;
    if (!package.OpenRead(archive.path)) return Fail(archive, PackStatus::Missing, archive.path);

    PackStatus result = PackStatus::Ok;
    int64_t packageLength = package.Length();
    uint64_t position = archive.dataStart;
    for (uint32_t i = 0; i < archive.entries.size(); ++i) {
        const PackEntry& entry = archive.entries[i];
        uint64_t entryPosition = position;
        if (HasData(entry)) position += entry.storedSize;
        if (entry.kind != kPackDirectory && entry.kind != kPackFile) continue;
        if (!IsSafeEntryName(entry.name)) {
            if (!(entry.kind == kPackDirectory && entry.name.empty()))
                result = WorseOf(result, Fail(archive, PackStatus::Damaged, entry.name));
            continue;
        }

        Str target = base + entry.name;
        if (entry.kind == kPackDirectory) {
            CreateDirectoriesAlong(target);
            continue;
        }
        if (IsExcluded(entry.name, exclusions) && IsFile(target)) {
            // Held back: its bytes are skipped even for an empty entry.
            position = entryPosition + entry.storedSize;
            result = WorseOf(result, PackStatus::HeldBack);
            continue;
        }
        CreateDirectoriesAlong(target);
        // Data that the file does not hold is neither allocated nor read.
        if (entry.size != 0 && (int64_t)(entryPosition + entry.storedSize) > packageLength) {
            result = WorseOf(result, Fail(archive, PackStatus::Damaged, entry.name));
            ReportProgress(archive, i);
            continue;
        }
        result = WorseOf(result, WriteEntry(archive, package, (uint32_t)entryPosition, i, target));
    }
    return result;
}
