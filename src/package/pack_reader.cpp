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

// Unpacks `stored` into a fresh buffer when it is a block, otherwise hands it back as it is.
uint8_t* Unpack(uint8_t* stored, uint32_t storedSize, uint32_t size) {
    if (storedSize == size) return stored;
    uint8_t* unpacked = (uint8_t*)calloc(size, 1);
    // A block that fails its check still yields the bytes it decoded: the result is not examined.
    if (unpacked) JcDecompress(stored, storedSize, unpacked, size);
    return unpacked;
}

bool OpenForWriting(PackArchive& archive, File& file, const Str& path) {
    if (file.CreateWrite(path)) return true;
    SetNormalAttributes(path);
    if (archive.adminRetry) archive.adminRetry(archive.context);
    return file.CreateWrite(path);
}

void ReportProgress(PackArchive& archive, uint32_t entryIndex) {
    if (archive.progress) archive.progress(archive.context, archive.entries[entryIndex]);
}

void WriteEntry(PackArchive& archive, File& package, uint32_t position, uint32_t entryIndex, const Str& target) {
    const PackEntry& entry = archive.entries[entryIndex];
    File file;
    if (entry.size == 0) {
        if (file.CreateWrite(target)) file.SetTimes(entry.times);
        return;
    }
    uint8_t* stored = nullptr;
    uint8_t* contents = nullptr;
    if (entry.size <= kLargestPackSize && entry.storedSize <= kLargestPackSize) {
        stored = (uint8_t*)malloc(entry.storedSize ? entry.storedSize : 1);
        // Bytes that were not read are never used: a short read drops the entry.
        if (stored && package.Seek(position) && package.Read(stored, entry.storedSize) == entry.storedSize)
            contents = Unpack(stored, entry.storedSize, entry.size);
    }
    if (contents && OpenForWriting(archive, file, target)) {
        file.Write(contents, entry.size);
        file.SetTimes(entry.times);
        file.Close();
    }
    ReportProgress(archive, entryIndex);
    if (contents != stored) free(contents);
    free(stored);
}

}  // namespace

void ParsePackIndex(const uint8_t* index, uint32_t indexSize, PackArchive& archive) {
    if (indexSize < 4) return;
    uint32_t count = ReadU32(index);
    uint32_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* nameEnd = (const uint8_t*)memchr(index + at, 0, indexSize - at);
        if (!nameEnd) return;
        uint32_t nameLength = (uint32_t)(nameEnd - (index + at));
        if (indexSize - at - nameLength - 1 < kPackRecordFixedSize) return;
        const uint8_t* fields = nameEnd + 1;
        PackEntry entry;
        entry.name = Str((const char*)(index + at), nameLength);
        entry.kind = ReadU32(fields);
        entry.size = ReadU32(fields + 4);
        entry.storedSize = ReadU32(fields + 8);
        entry.dataOffset = ReadU32(fields + 12);
        entry.times.creation = ReadU32(fields + 16) | (uint64_t)ReadU32(fields + 20) << 32;
        entry.times.lastWrite = ReadU32(fields + 24) | (uint64_t)ReadU32(fields + 28) << 32;
        archive.totalSize += entry.kind == kPackDirectory ? 0 : entry.size;
        if (!archive.entries.Push(static_cast<PackEntry&&>(entry))) return;
        at += nameLength + 1 + kPackRecordFixedSize;
        if (at == indexSize) return;
    }
}

bool PackOpen(PackArchive& archive, const Str& path) {
    archive.path = path;
    archive.entries.clear();
    archive.totalSize = 0;
    archive.dataStart = 0;

    int64_t length = FileLengthOf(path);
    if (length <= 0) return false;
    File file;
    if (!file.OpenRead(path) || length < kPackTrailerSize || length > kLargestPackSize) return false;
    uint8_t raw[kPackTrailerSize];
    uint32_t trailerAt = (uint32_t)length - kPackTrailerSize;
    if (!file.Seek(trailerAt) || file.Read(raw, kPackTrailerSize) != kPackTrailerSize) return false;
    PackTrailer trailer;
    trailer.indexSize = ReadU32(raw);
    trailer.indexStoredSize = ReadU32(raw + 4);
    trailer.dataStart = ReadU32(raw + 8);
    trailer.magic = ReadU32(raw + 12);
    if (trailer.magic != kPackMagic) return false;
    archive.dataStart = trailer.dataStart;
    if (trailer.indexStoredSize > trailerAt || trailer.indexSize > kLargestPackSize) return true;

    uint8_t* stored = (uint8_t*)malloc(trailer.indexStoredSize ? trailer.indexStoredSize : 1);
    if (stored && file.Seek(trailerAt - trailer.indexStoredSize) &&
        file.Read(stored, trailer.indexStoredSize) == trailer.indexStoredSize) {
        uint8_t* index = Unpack(stored, trailer.indexStoredSize, trailer.indexSize);
        if (index) ParsePackIndex(index, trailer.indexSize, archive);
        if (index != stored) free(index);
    }
    free(stored);
    return true;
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

bool PackExtractAll(PackArchive& archive, const Str& destination, const Str& exclusions) {
    Str base = destination;
    if (!base.EndsWith('\\')) base += '\\';
    File package;
    if (!package.OpenRead(archive.path)) return true;

    bool allWritten = true;
    int64_t packageLength = package.Length();
    uint64_t position = archive.dataStart;
    for (uint32_t i = 0; i < archive.entries.size(); ++i) {
        const PackEntry& entry = archive.entries[i];
        uint64_t entryPosition = position;
        if (entry.kind == kPackFile && entry.size != 0) position += entry.storedSize;
        if (entry.kind != kPackDirectory && entry.kind != kPackFile) continue;
        if (!IsSafeEntryName(entry.name) && !(entry.kind == kPackDirectory && entry.name.empty())) continue;

        Str target = base + entry.name;
        if (entry.kind == kPackDirectory) {
            CreateDirectoriesAlong(target);
            continue;
        }
        if (IsExcluded(entry.name, exclusions) && IsFile(target)) {
            // Held back: its bytes are skipped even for an empty entry.
            position = entryPosition + entry.storedSize;
            allWritten = false;
            continue;
        }
        CreateDirectoriesAlong(target);
        // Data that the file does not hold is neither allocated nor read.
        if (entry.size == 0 || (int64_t)(entryPosition + entry.storedSize) <= packageLength)
            WriteEntry(archive, package, (uint32_t)entryPosition, i, target);
        else
            ReportProgress(archive, i);
    }
    return allWritten;
}
