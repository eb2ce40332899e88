// Feeds whole setup files to the package reader. An input whose first byte is odd is a script that
// lays out a stub, entries (now and then a solid group), an index and a trailer and then alters a
// few bytes, so that most inputs are packages with a fault or two, some of them carried inside a
// larger file and read within their stretch of it; any other input is taken as the file itself.
// Opening, verifying and extracting must never crash or write outside the destination, and a
// package that opens must verify and extract exactly the entries that decode whole: nothing of a
// damaged one is written.
// The files live in memory (memory_file_system.h): the reader's calls cost no system call.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "jc_compress.h"
#include "memory_file_system.h"
#include "package/jc_decompress.h"
#include "package/pack_reader.h"
#include "package_builder.h"

namespace fs = std::filesystem;

namespace {

// Small inputs keep the runs fast: every part of a package and every fault fits in a few kilobytes.
const size_t kLargestInput = 8192;
// Blocks that claim more are left to the unit tests: taking that much memory is slow under the
// sanitizer and proves nothing further here.
const uint32_t kLargestUnpacked = 1u << 20;

// Reads the script; once it is used up every read gives 0.
class Script {
public:
    Script(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}
    uint8_t Byte() { return next_ < end_ ? *next_++ : 0; }
    uint32_t Below(uint32_t limit) { return Byte() % limit; }
    std::vector<uint8_t> Take(size_t count) {
        count = std::min(count, (size_t)(end_ - next_));
        std::vector<uint8_t> bytes(next_, next_ + count);
        next_ += count;
        return bytes;
    }

private:
    const uint8_t* next_;
    const uint8_t* end_;
};

// Safe names, names that collide with each other, names that try to leave the destination and
// names that Windows cannot hold.
const char* const kNames[] = {"readme.txt", "bin\\app.exe", "bin\\lib\\x.dll", "data\\a.dat", "setup.ini",
                              "docs\\", "sub\\deep\\f.txt", "bin", ".\\dot.txt", "sub/slash.txt",
                              "..\\escape.txt", "a\\..\\..\\up.txt", "C:\\abs.txt", "\\root.txt", "s:tream",
                              "", ". .\\x", "...", "bin\\nul.dll", "CONOUT$", "what?.txt", "docs \\x"};

std::vector<uint8_t> Contents(Script& script) {
    size_t length = 0;
    switch (script.Below(4)) {
        case 1: length = 1 + script.Below(4); break;
        case 2: length = script.Byte(); break;
        case 3: length = script.Byte() * 4u; break;
    }
    switch (script.Below(3)) {
        case 0: return script.Take(length);
        case 1: return std::vector<uint8_t>(length, script.Byte());
        default: {
            std::vector<uint8_t> bytes(length);
            const uint32_t period = 1 + script.Below(16);
            for (size_t i = 0; i < length; ++i) bytes[i] = (uint8_t)('a' + i % period);
            return bytes;
        }
    }
}

// The block of `contents`, made quickly. Mutated inputs bring up the same contents again and again,
// so each is compressed once.
const std::vector<uint8_t>& BlockOf(const std::vector<uint8_t>& contents) {
    static std::map<std::vector<uint8_t>, std::vector<uint8_t>> blocks;
    if (blocks.size() > 4096) blocks.clear();
    auto found = blocks.find(contents);
    if (found != blocks.end()) return found->second;
    std::vector<uint8_t> block = JcCompress(contents.data(), (uint32_t)contents.size(), 1);
    if (block.size() == contents.size()) JcLengthenBlock(block);
    return blocks.emplace(contents, std::move(block)).first->second;
}

Item ScriptedItem(Script& script) {
    const uint8_t choice = script.Byte();
    Item item;
    if (choice < 224) {
        item.name = kNames[choice % (sizeof kNames / sizeof *kNames)];
    } else {
        const std::vector<uint8_t> raw = script.Take(script.Below(16));
        item.name.assign(raw.begin(), raw.end());
    }
    const uint8_t kind = script.Byte();
    item.kind = !item.name.empty() && item.name.back() == '\\' ? kPackDirectory : kind < 224 ? kPackFile
                : kind < 248 ? kPackDirectory : kind;
    item.contents = Contents(script);
    // Entries other than files mostly have no entry data; now and then bytes are laid out for them.
    if (item.kind != kPackFile) item.withoutData = script.Below(8) != 0;
    // Mostly a block; an empty entry has none.
    if (!item.contents.empty() && script.Below(4) != 0) {
        item.stored = BlockOf(item.contents);
        item.claimedSize = (uint32_t)item.contents.size();
    }
    return item;
}

void Alter(Script& script, std::vector<uint8_t>& package) {
    for (uint32_t changes = script.Below(4); changes > 0 && !package.empty(); --changes) {
        const uint32_t kind = script.Below(6);
        const uint32_t high = script.Byte();
        const size_t at = (high << 8 | script.Byte()) % package.size();
        const uint8_t value = script.Byte();
        switch (kind) {
            case 0: package[at] ^= value | 1; break;
            case 1: package.insert(package.begin() + at, value); break;
            case 2: package.erase(package.begin() + at); break;
            case 3: package.resize(at); break;
            default: {
                // A trailer field moved by a little: sizes and offsets that are nearly right.
                if (package.size() < kPackTrailerSize) break;
                const size_t field = package.size() - kPackTrailerSize + 4 * script.Below(3);
                SetU32(package, field, GetU32(package, field) + (int8_t)value);
            }
        }
    }
}

std::vector<uint8_t> ScriptedPackage(Script& script) {
    std::vector<uint8_t> host;
    if (script.Below(2)) {
        host = {'M', 'Z'};
        host.resize(2 + script.Byte(), 0x90);
    }
    std::vector<Item> items;
    for (uint32_t count = script.Below(6); count > 0; --count) items.push_back(ScriptedItem(script));
    // Now and then the files with contents from one of them on share one block: a solid group.
    if (!items.empty() && script.Below(3) == 0) {
        std::vector<uint8_t> all;
        Item* first = nullptr;
        for (size_t i = script.Below((uint32_t)items.size()); i < items.size(); ++i) {
            Item& item = items[i];
            if (item.kind != kPackFile || item.contents.empty()) continue;
            all.insert(all.end(), item.contents.begin(), item.contents.end());
            item.stored.clear();
            item.inBlockBefore = first != nullptr;
            if (!first) first = &item;
        }
        if (first) {
            first->stored = BlockOf(all);
            first->claimedSize = (uint32_t)first->contents.size();
        }
    }
    std::vector<uint8_t> package = BuildPackage(items, script.Below(2), host);
    Alter(script, package);
    return package;
}

// The folders of the run, in the memory file system: the package lies at the top, and the
// destination deep enough below it that a name climbing a few levels still lands where it is seen.
const std::string kTop = "/fuzz";
const std::string kPackage = kTop + "/package.pck";
const std::string kDestination = kTop + "/1/2/3/out";

// The folders that lead to the destination, made once.
void MakeTheFolders() {
    static const bool made = [] {
        for (size_t slash = 0; slash != std::string::npos; slash = kDestination.find('/', slash + 1))
            if (slash != 0 && !CreateDirectoryAt(kDestination.substr(0, slash).c_str())) abort();
        return true;
    }();
    (void)made;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    File file;
    if (!file.CreateWrite(path.c_str()) || !file.Write(bytes.data(), (uint32_t)bytes.size())) abort();
}

const std::vector<uint8_t>& ReadFile(const std::string& path) {
    const auto found = MemoryFileSystem().find(path);
    if (found == MemoryFileSystem().end() || !found->second.file) abort();
    return found->second.file->bytes;
}

// Where the host build puts an entry below the destination, as a path relative to it; empty when
// it does not name a file of its own there.
std::string TargetOf(const Str& name) {
    std::string native = name.c_str();
    for (char& c : native)
        if (c == '\\') c = '/';
    if (native.empty() || native.back() == '/') return "";
    std::string normal = fs::path(native).lexically_normal().string();
    if (normal.empty() || normal == "." || normal.back() == '/' || normal.size() > 3000) return "";
    for (const auto& part : fs::path(normal))
        if (part.string().size() > 200) return "";
    return normal;
}

// What the package should give, worked out from its bytes on their own.
struct Expected {
    std::map<std::string, std::vector<uint8_t>> files;
    // Files of whole entries that a damaged entry of the same name came after: the reader leaves
    // them when it finds the damage before it opens the file, and else removes what it wrote.
    std::map<std::string, std::vector<uint8_t>> keptOrRemoved;
    bool damaged = false;
    // Extraction skips a held-back entry unread, so only the damage of the others shows there.
    bool damagedWhereWritten = false;
    bool heldBack = false;
    // Names that clash (a file where a folder must go, a name that the file system refuses): what
    // is written then depends on the order of the failures, and only the safety is checked.
    bool clashes = false;
};

// The contents of each file as the format reads them: raw when the sizes agree, else from a block
// that must give exactly the size of its file and of the files after it with a stored size of 0
// (its solid group). `whole` is false for the files of a block that does not; `grouped`, true for
// the files of a group, which is decoded even where none of its files is written.
struct Decoded {
    std::vector<uint8_t> contents;
    bool whole = true;
    bool grouped = false;
};

std::vector<Decoded> DecodeEntries(const PackArchive& archive, const std::vector<uint8_t>& package) {
    const Vec<PackEntry>& entries = archive.entries;
    std::vector<Decoded> decoded(entries.size());
    uint64_t position = archive.dataStart;
    const auto hasData = [](const PackEntry& entry) { return entry.kind == kPackFile && entry.size != 0; };
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const PackEntry& entry = entries[i];
        const uint8_t* stored = package.data() + position;
        if (!hasData(entry) || entry.storedSize == 0) continue;
        position += entry.storedSize;
        if (entry.storedSize == entry.size) {
            decoded[i].contents.assign(stored, stored + entry.size);
            continue;
        }
        std::vector<uint32_t> group = {i};
        uint64_t total = entry.size;
        for (uint32_t j = i + 1; j < entries.size() && (!hasData(entries[j]) || entries[j].storedSize == 0); ++j) {
            if (!hasData(entries[j])) continue;
            group.push_back(j);
            total += entries[j].size;
        }
        std::vector<uint8_t> bytes(total);
        const bool whole = DecompressBlock(stored, entry.storedSize, bytes.data(), (uint32_t)total) == total;
        uint64_t at = 0;
        for (uint32_t member : group) {
            decoded[member].whole = whole;
            decoded[member].grouped = group.size() > 1;
            if (whole) decoded[member].contents.assign(bytes.begin() + at, bytes.begin() + at + entries[member].size);
            at += entries[member].size;
        }
    }
    return decoded;
}

Expected Expect(const PackArchive& archive, const std::vector<uint8_t>& package, const Str& exclusions) {
    Expected expected;
    std::set<std::string> folders, targets;
    const std::vector<Decoded> decoded = DecodeEntries(archive, package);
    for (uint32_t i = 0; i < archive.entries.size(); ++i) {
        const PackEntry& entry = archive.entries[i];
        if (entry.kind == kPackDirectory) {
            std::string folder = TargetOf(entry.name + "x");
            folder = folder.substr(0, folder.size() - 1);
            for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', slash + 1))
                folders.insert(folder.substr(0, slash));
        }
        if (entry.kind != kPackFile) continue;
        const std::vector<uint8_t>& contents = decoded[i].contents;
        const bool whole = decoded[i].whole;
        expected.damaged |= !whole;
        expected.damagedWhereWritten |= !whole && decoded[i].grouped;
        const std::string target = TargetOf(entry.name);
        if (target.empty()) {
            expected.clashes = true;
            continue;
        }
        for (size_t slash = target.find('/'); slash != std::string::npos; slash = target.find('/', slash + 1))
            folders.insert(target.substr(0, slash));
        targets.insert(target);
        if (IsExcluded(entry.name, exclusions) && expected.keptOrRemoved.count(target)) {
            // Held back or written, as the file was left.
            expected.clashes = true;
        } else if (IsExcluded(entry.name, exclusions) && expected.files.count(target)) {
            expected.heldBack = true;
        } else if (whole) {
            expected.files[target] = contents;
            expected.keptOrRemoved.erase(target);
        } else {
            if (expected.files.count(target)) expected.keptOrRemoved[target] = expected.files[target];
            expected.files.erase(target);
            expected.damagedWhereWritten = true;
        }
    }
    // A file is made as its entry comes up, also one that turns out damaged: where a folder must go
    // too, which of the two fails first depends on the order.
    for (const std::string& target : targets) expected.clashes |= folders.count(target) != 0;
    return expected;
}

bool IsWithin(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// Everything is the package, the folders that lead to the destination, or lies in the destination.
// Returns the files of the destination, relative to it.
std::set<std::string> CheckNothingOutside() {
    std::set<std::string> files;
    for (const auto& [path, node] : MemoryFileSystem()) {
        if (IsWithin(path, kDestination)) {
            if (node.file) files.insert(path.substr(kDestination.size() + 1));
        } else if (path != "/" && path != kPackage && path != kDestination && !IsWithin(kDestination, path)) {
            fprintf(stderr, "written outside the destination: %s\n", path.c_str());
            abort();
        }
    }
    return files;
}

// Removes the destination and all in it for the next input; the folders that lead to it stay.
void RemoveTheDestination() {
    auto& nodes = MemoryFileSystem();
    nodes.erase(kDestination);
    const auto first = nodes.lower_bound(kDestination + "/");
    auto last = first;
    while (last != nodes.end() && IsWithin(last->first, kDestination)) ++last;
    nodes.erase(first, last);
}

void Check(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "%s\n", what);
    abort();
}

// The trailer of a raw input may claim a huge index; the reader's handling of that is tested
// elsewhere, and allocating it here is slow.
bool ClaimsHugeIndex(const std::vector<uint8_t>& package) {
    if (package.size() < kPackTrailerSize) return false;
    return GetU32(package, IndexSizeAt(package)) > kLargestUnpacked &&
           GetU32(package, IndexSizeAt(package)) != GetU32(package, IndexStoredSizeAt(package));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > kLargestInput) return -1;
    const bool scripted = data[0] & 1;
    Script script(data + 1, size - 1);
    const std::vector<uint8_t> package = scripted ? ScriptedPackage(script) : std::vector<uint8_t>(data, data + size);
    const Str exclusions = !scripted || script.Below(2) ? "ini|dat|" : "";
    if (ClaimsHugeIndex(package)) return -1;
    // Now and then the package is carried inside a larger file that ends with a package of its own,
    // and is opened as its stretch of that file; now and then the reader's buffers are small, so
    // that blocks decode and raw entries are copied in pieces.
    std::vector<uint8_t> file = package;
    uint32_t stretchLength = 0;
    uint32_t stretchStart = 0;
    if (scripted && !package.empty() && script.Below(3) == 0) {
        static const std::vector<uint8_t> kOuter = BuildPackage({Item{"outer.txt", kPackFile, {'o', 'u', 't'}}}, false);
        stretchStart = script.Below(64);
        file.insert(file.begin(), stretchStart, 0x90);
        file.insert(file.end(), kOuter.begin(), kOuter.end());
        stretchLength = (uint32_t)package.size();
    }
    PackArchive archive;
    if (scripted && script.Below(2)) {
        archive.window = 16 + script.Byte() * 4;
        archive.piece = 512;
        archive.readPiece = 600;
    }

    MakeTheFolders();
    WriteFile(kPackage, file);
    const PackStatus opened = PackOpen(archive, kPackage.c_str(), stretchStart, stretchLength);
    Check(opened == PackStatus::Ok || opened == PackStatus::Missing || opened == PackStatus::Damaged,
          "PackOpen gave a result that only extraction may give");
    for (const PackEntry& entry : archive.entries)
        if (entry.storedSize != entry.size && entry.blockSize > kLargestUnpacked) return -1;

    if (opened == PackStatus::Ok) {
        const Expected expected = Expect(archive, package, exclusions);
        const PackStatus verified = PackVerify(archive);
        Check(verified == (expected.damaged ? PackStatus::Damaged : PackStatus::Ok),
              "PackVerify disagrees with what the entries decode to");
        Check(MemoryFileSystem().count(kDestination) == 0, "PackVerify wrote something");
        const PackStatus extracted = PackExtractAll(archive, kDestination.c_str(), exclusions);
        const std::set<std::string> written = CheckNothingOutside();
        if (!expected.clashes) {
            const PackStatus worst = expected.damagedWhereWritten ? PackStatus::Damaged
                                     : expected.heldBack ? PackStatus::HeldBack
                                                         : PackStatus::Ok;
            Check(extracted == worst, "PackExtractAll's result disagrees with the entries");
            std::set<std::string> whole;
            for (const auto& file : expected.files) {
                whole.insert(file.first);
                Check(written.count(file.first) && ReadFile(kDestination + "/" + file.first) == file.second,
                      "a whole entry was not written as it is");
            }
            for (const auto& file : expected.keptOrRemoved) {
                if (!written.count(file.first)) continue;
                whole.insert(file.first);
                Check(ReadFile(kDestination + "/" + file.first) == file.second,
                      "a damaged entry changed the file an earlier entry wrote");
            }
            Check(written == whole, "a file was written that is no whole entry");
        }
    } else {
        // A caller that extracts regardless still writes nothing outside the destination.
        PackExtractAll(archive, kDestination.c_str(), exclusions);
        CheckNothingOutside();
    }
    RemoveTheDestination();
    return 0;
}
