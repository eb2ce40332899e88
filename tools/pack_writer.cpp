#include "pack_writer.h"

#include <algorithm>

#include "jc_compress.h"
#include "package/pack_reader.h"
#include "base/file_system.h"

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back((uint8_t)(value >> shift));
}

void PutFiletime(std::vector<uint8_t>& out, uint64_t value) {
    PutU32(out, (uint32_t)value);
    PutU32(out, (uint32_t)(value >> 32));
}

// Fewer bytes than a checksum word have no checksum: a block would only make them longer.
const size_t kSmallestChecksummedSize = 4;

// A block, whose checksum covers the bytes, even where it is not smaller than they are. A block as
// long as the bytes would read back as raw bytes, so it is made one word longer.
std::vector<uint8_t> StoreForm(const std::vector<uint8_t>& bytes, int level) {
    if (bytes.size() < kSmallestChecksummedSize) return bytes;
    std::vector<uint8_t> block = JcCompress(bytes.data(), (uint32_t)bytes.size(), level);
    if (block.size() == bytes.size()) JcLengthenBlock(block);
    return block;
}

bool Collect(const std::string& directory, const std::string& prefix, std::vector<PackSource>& sources,
             std::string& error) {
    Vec<DirectoryItem> items;
    if (!ListDirectory(directory.c_str(), items)) {
        error = "cannot read directory " + directory;
        return false;
    }
    std::vector<DirectoryItem*> sorted;
    for (DirectoryItem& item : items) sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(),
              [](const DirectoryItem* a, const DirectoryItem* b) { return strcmp(a->name.c_str(), b->name.c_str()) < 0; });
    for (const DirectoryItem* item : sorted) {
        PackSource source;
        source.name = prefix + item->name.c_str() + (item->isDirectory ? "\\" : "");
        source.path = directory + "/" + item->name.c_str();
        source.isDirectory = item->isDirectory;
        source.creation = item->times.creation;
        source.lastWrite = item->times.lastWrite;
        sources.push_back(source);
        if (item->isDirectory && !Collect(source.path, source.name, sources, error)) return false;
    }
    return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    File file;
    if (!file.OpenRead(path.c_str())) return false;
    int64_t length = file.Length();
    if (length < 0 || length > 0x7FFFFFFF) return false;
    bytes.resize((size_t)length);
    return file.Read(bytes.data(), (uint32_t)length) == (uint32_t)length;
}

bool CollectPackSources(const std::string& directory, std::vector<PackSource>& sources, std::string& error) {
    if (!IsDirectory(directory.c_str())) {
        error = (FileLengthOf(directory.c_str()) < 0 ? "no such folder: " : "not a folder: ") + directory;
        return false;
    }
    return Collect(directory, "", sources, error);
}

bool WritePackage(const std::vector<PackSource>& sources, uint32_t hostSize, int level, std::vector<uint8_t>& out,
                  PackStats& stats, std::string& error, void (*progress)(const PackStats&)) {
    std::vector<uint8_t> index;
    PutU32(index, (uint32_t)sources.size());
    uint64_t offset = hostSize;
    for (const PackSource& source : sources) {
        std::vector<uint8_t> bytes, stored;
        if (!source.isDirectory) {
            if (source.inMemory) {
                bytes = source.content;
            } else if (!ReadWholeFile(source.path, bytes)) {
                error = "cannot read " + source.path;
                return false;
            }
            stored = source.storeRaw ? bytes : StoreForm(bytes, level);
        }
        index.insert(index.end(), source.name.begin(), source.name.end());
        index.push_back(0);
        PutU32(index, source.isDirectory ? kPackDirectory : kPackFile);
        PutU32(index, (uint32_t)bytes.size());
        PutU32(index, (uint32_t)stored.size());
        PutU32(index, (uint32_t)offset);
        PutFiletime(index, source.creation);
        PutFiletime(index, source.lastWrite);
        out.insert(out.end(), stored.begin(), stored.end());
        offset += stored.size();
        if (offset + index.size() + kPackTrailerSize > 0x7FFFFFFF) {
            error = "the package would reach 2 GiB";
            return false;
        }
        if (!source.isDirectory) {
            stats.files += 1;
            stats.size += bytes.size();
            stats.storedSize += stored.size();
            if (progress) progress(stats);
        }
    }
    std::vector<uint8_t> storedIndex = StoreForm(index, level);
    out.insert(out.end(), storedIndex.begin(), storedIndex.end());
    PutU32(out, (uint32_t)index.size());
    PutU32(out, (uint32_t)storedIndex.size());
    PutU32(out, hostSize);
    PutU32(out, kPackMagic);
    return true;
}
