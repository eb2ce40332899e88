#include "pack_writer.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "jc_compress.h"
#include "lzma_compress.h"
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

// A block, whose checksum covers the bytes, even where it is not smaller than they are: in the
// LZMA format an LZMA block where it is smaller than the bytes, else a JC block. A JC block as
// long as the bytes would read back as raw bytes, so it is made one word longer. Empty when the
// encoder fails.
std::vector<uint8_t> StoreForm(const std::vector<uint8_t>& bytes, int level, PackFormat format,
                               const JcProgress& progress = {}) {
    if (bytes.size() < kSmallestChecksummedSize) return bytes;
    const uint32_t size = (uint32_t)bytes.size();
    if (format == PackFormat::Lzma) {
        std::vector<uint8_t> block = LzmaCompressBest(bytes.data(), size, level, SuitsX86Filter(bytes.data(), size), progress);
        // The coder spends a little more than a byte a byte on data that does not compress (1.4 %
        // more on noise); a JC block stores such data as raw runs, for a few bytes more.
        if (block.size() < size || block.empty()) return block;
    }
    std::vector<uint8_t> block = JcCompress(bytes.data(), size, level, progress);
    if (block.size() == bytes.size()) JcLengthenBlock(block);
    return block;
}

bool ReadStored(const PackSource& source, std::vector<uint8_t>& stored) {
    File file;
    stored.resize(source.storedSize);
    return file.OpenRead(source.path.c_str()) && file.Seek(source.storedAt) &&
           file.Read(stored.data(), source.storedSize) == source.storedSize;
}

namespace fs = std::filesystem;

// Why the link at `path` is not followed; "" when the rule lets it be.
std::string LinkProblem(const std::string& path, const std::string& directory, const LinkRule& links) {
    std::error_code failed;
    const std::string shown = fs::read_symlink(path, failed).string();
    const fs::path target = fs::canonical(path, failed);
    if (failed) return "a symbolic link to " + shown + ", which does not exist: remove the link or what it names";
    if (!links.follow)
        return "a symbolic link (to " + shown + "): copy what it names, or give --follow-links to follow links "
               "that stay inside the project";
    const fs::path within = fs::canonical(links.within, failed);
    const std::string inside = target.lexically_relative(within).string();
    if (failed || inside.empty() || inside.compare(0, 2, "..") == 0)
        return "a symbolic link out of the project (to " + shown + "): copy what it names into the project";
    const std::string up = fs::canonical(directory, failed).lexically_relative(target).string();
    if (!failed && fs::is_directory(target) && !up.empty() && up.compare(0, 2, "..") != 0)
        return "a symbolic link to a folder that holds it (" + shown + "): it would never end";
    return "";
}

bool Collect(const std::string& directory, const std::string& prefix, std::vector<PackSource>& sources,
             std::string& error, const LinkRule& links) {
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
        const std::string linkProblem = item->isLink ? LinkProblem(source.path, directory, links) : "";
        if (!linkProblem.empty()) {
            error = source.path + ": " + linkProblem;
            return false;
        }
        source.isDirectory = item->isDirectory;
        source.creation = item->times.creation;
        source.lastWrite = item->times.lastWrite;
        sources.push_back(source);
        if (item->isDirectory && !Collect(source.path, source.name, sources, error, links)) return false;
    }
    return true;
}

// The unpacked bytes that one block of a solid group holds at most: the setup decodes a group
// through a window of this size, and the groups are what its threads share out.
const uint64_t kLargestGroup = kLzmaLargestDictionary;

// The bytes of a source as known before reading it.
uint64_t LengthOf(const PackSource& source) {
    const int64_t length = source.isDirectory  ? 0
                           : source.inMemory   ? (int64_t)source.content.size()
                           : source.copyStored ? (int64_t)source.storedSize
                                               : FileLengthOf(source.path.c_str());
    return length > 0 ? (uint64_t)length : 0;
}

// Whether a source is a program, which may go through the x86 filter, from its first two bytes.
bool StartsAsProgram(const PackSource& source) {
    uint8_t start[2] = {};
    if (source.inMemory) return SuitsX86Filter(source.content.data(), (uint32_t)source.content.size());
    File file;
    return file.OpenRead(source.path.c_str()) && file.Read(start, 2) == 2 && SuitsX86Filter(start, 2);
}

// The extension of an entry's name in lower case; "" when it has none.
std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.find_last_of(".\\");
    std::string extension = dot == std::string::npos || name[dot] != '.' ? "" : name.substr(dot + 1);
    for (char& c : extension) c = (char)tolower((unsigned char)c);
    return extension;
}

// Entries written one after the other: a single entry, or the files of a solid group, which share
// one block.
struct Unit {
    size_t first = 0;  // in package order
    size_t count = 1;
    bool program = false;  // programs, which may go through the x86 filter
};

// The package order and its units. Entries compressed one by one keep the order they come in. In
// solid groups, the folders come first as they come, then the files of a kind together, so that
// alike files share a block: programs apart from the rest, each by extension, then by name. A group
// takes consecutive files up to kLargestGroup bytes; a file that the tool made or copies as it is
// stored, an empty file and a file larger than that are entries of their own.
void PlanUnits(const std::vector<PackSource>& sources, const std::vector<uint64_t>& lengths, PackFormat format,
               std::vector<size_t>& order, std::vector<Unit>& units) {
    order.resize(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) order[i] = i;
    const auto groupable = [&](size_t i) {
        const PackSource& source = sources[i];
        return !source.isDirectory && !source.storeRaw && !source.copyStored && lengths[i] != 0;
    };
    bool solid = format == PackFormat::Lzma;
    for (const PackSource& source : sources) solid = solid && !source.copyStored;
    std::vector<bool> programs(sources.size());
    if (solid) {
        for (size_t i = 0; i < sources.size(); ++i) programs[i] = groupable(i) && StartsAsProgram(sources[i]);
        std::vector<std::string> extensions(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) extensions[i] = ExtensionOf(sources[i].name);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const PackSource &x = sources[a], &y = sources[b];
            if (x.isDirectory || y.isDirectory) return x.isDirectory && !y.isDirectory;
            if (programs[a] != programs[b]) return (bool)programs[a];
            if (extensions[a] != extensions[b]) return extensions[a] < extensions[b];
            return x.name < y.name;
        });
    }
    units.clear();
    uint64_t grouped = 0;
    for (size_t at = 0; at < order.size(); ++at) {
        const size_t i = order[at];
        if (solid && !units.empty()) {
            Unit& last = units.back();
            if (groupable(i) && groupable(order[last.first]) && programs[i] == last.program &&
                grouped + lengths[i] <= kLargestGroup) {
                ++last.count;
                grouped += lengths[i];
                continue;
            }
        }
        units.push_back({at, 1, programs[i]});
        grouped = lengths[i];
    }
}

// One unit's way from its files to the package.
struct Slot {
    uint64_t size = 0;  // as known before reading, for the read-ahead budget
    bool done = false;
    std::vector<uint32_t> sizes;        // unpacked, of each entry
    std::vector<uint32_t> storedSizes;  // of each entry: a group's block is its first entry's
    std::vector<uint8_t> stored;
};

// The units are taken in order by as many threads as asked for; each compresses its own unit,
// and whoever finishes the unit next in line writes it and those done after it, so the package
// comes out in order and the same for any number of threads.
class PackJob {
public:
    PackJob(const std::vector<PackSource>& sources, uint32_t hostSize, const PackOptions& options,
            const PackSink& sink, PackStats& stats)
        : sources_(sources), options_(options), sink_(sink), stats_(stats), offset_(hostSize) {
        PutU32(index_, (uint32_t)sources.size());
        std::vector<uint64_t> lengths(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) lengths[i] = LengthOf(sources[i]);
        PlanUnits(sources, lengths, options.format, order_, units_);
        slots_.resize(units_.size());
        for (size_t u = 0; u < units_.size(); ++u)
            for (size_t k = 0; k < units_[u].count; ++k) slots_[u].size += lengths[order_[units_[u].first + k]];
    }

    bool Run(std::string& error) {
        const unsigned threads = std::max(1u, std::min<unsigned>(options_.threads, (unsigned)sources_.size()));
        std::vector<std::thread> helpers;
        for (unsigned i = 1; i < threads; ++i) helpers.emplace_back([this] { Work(); });
        Work();
        for (std::thread& helper : helpers) helper.join();
        error = error_;
        return error_.empty();
    }

    const std::vector<uint8_t>& Index() const { return index_; }

private:
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // The entry next in line to be written is always taken, so that the budget cannot stop
            // the work; later ones wait while the files read ahead hold enough.
            while (error_.empty() && next_ < slots_.size() && next_ != written_ &&
                   readAhead_ + slots_[next_].size > options_.readAhead)
                changed_.wait(lock);
            if (!error_.empty() || next_ == slots_.size()) return;
            const size_t i = next_++;
            readAhead_ += slots_[i].size;
            lock.unlock();
            std::string problem;
            Slot result = Compress(units_[i], problem);
            lock.lock();
            if (!problem.empty()) {
                if (error_.empty()) error_ = problem;
                changed_.notify_all();
                return;
            }
            result.size = slots_[i].size;
            result.done = true;
            slots_[i] = std::move(result);
            WriteReady();
            changed_.notify_all();
        }
    }

    // Reads and compresses one unit, with the lock not held.
    Slot Compress(const Unit& unit, std::string& problem) {
        Slot slot;
        if (unit.count == 1) {
            uint32_t size = 0;
            slot.stored = CompressEntry(sources_[order_[unit.first]], size, problem);
            slot.sizes = {size};
            slot.storedSizes = {(uint32_t)slot.stored.size()};
            return slot;
        }
        std::vector<uint8_t> bytes, read;
        for (size_t k = 0; k < unit.count; ++k) {
            const PackSource& source = sources_[order_[unit.first + k]];
            if (!ReadPackSource(source, read)) {
                problem = "cannot read " + source.path;
                return slot;
            }
            bytes.insert(bytes.end(), read.begin(), read.end());
            slot.sizes.push_back((uint32_t)read.size());
        }
        const uint32_t size = (uint32_t)bytes.size();
        uint32_t reported = 0;
        slot.stored = LzmaCompressBest(bytes.data(), size, options_.level, unit.program, Reporter(reported));
        Progress(size - reported);
        slot.storedSizes.assign(unit.count, 0);
        if (slot.stored.size() < size && !slot.stored.empty()) {
            // A block as long as its first file would read as that file's raw bytes.
            if (slot.stored.size() == slot.sizes[0]) slot.stored.push_back(0);
            slot.storedSizes[0] = (uint32_t)slot.stored.size();
            return slot;
        }
        // Files that do not compress together do not compress one by one either: each gets a JC block.
        slot.stored.clear();
        uint32_t at = 0;
        for (size_t k = 0; k < unit.count; ++k) {
            const std::vector<uint8_t> part(bytes.begin() + at, bytes.begin() + at + slot.sizes[k]);
            const std::vector<uint8_t> block = StoreForm(part, options_.level, PackFormat::Jc);
            slot.stored.insert(slot.stored.end(), block.begin(), block.end());
            slot.storedSizes[k] = (uint32_t)block.size();
            at += slot.sizes[k];
        }
        return slot;
    }

    // Hands the encoder's progress on; `reported` keeps count for the rest at the end.
    JcProgress Reporter(uint32_t& reported) {
        return [this, &reported](uint32_t done) {
            Progress(done - reported);
            reported = done;
        };
    }

    // Reads and compresses one entry: its stored bytes, empty for a folder.
    std::vector<uint8_t> CompressEntry(const PackSource& source, uint32_t& size, std::string& problem) {
        std::vector<uint8_t> stored;
        if (source.isDirectory) return stored;
        if (source.copyStored) {
            if (!ReadStored(source, stored)) problem = "cannot read " + source.name + " in " + source.path;
            size = source.size;
            Progress(source.size);
            return stored;
        }
        std::vector<uint8_t> read;
        const std::vector<uint8_t>* bytes = &source.content;
        if (!source.inMemory) {
            if (!ReadWholeFile(source.path, read)) {
                problem = "cannot read " + source.path;
                return stored;
            }
            bytes = &read;
        }
        size = (uint32_t)bytes->size();
        if (source.storeRaw) {
            Progress(bytes->size());
            return *bytes;
        }
        uint32_t reported = 0;
        stored = StoreForm(*bytes, options_.level, options_.format, Reporter(reported));
        Progress(bytes->size() - reported);
        if (stored.empty() && !bytes->empty()) problem = "cannot compress " + source.path;
        return stored;
    }

    void Progress(uint64_t more) {
        if (more == 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        stats_.encoded += more;
        if (options_.progress) options_.progress(stats_);
    }

    // Writes the entries that are done, in order, with the lock held.
    void WriteReady() {
        while (error_.empty() && written_ < slots_.size() && slots_[written_].done) {
            Slot& slot = slots_[written_];
            const Unit& unit = units_[written_];
            for (size_t k = 0; k < unit.count; ++k) {
                const PackSource& source = sources_[order_[unit.first + k]];
                index_.insert(index_.end(), source.name.begin(), source.name.end());
                index_.push_back(0);
                PutU32(index_, source.isDirectory ? kPackDirectory : kPackFile);
                PutU32(index_, slot.sizes[k]);
                PutU32(index_, slot.storedSizes[k]);
                PutU32(index_, (uint32_t)offset_);
                PutFiletime(index_, source.creation);
                PutFiletime(index_, source.lastWrite);
                offset_ += slot.storedSizes[k];
                if (!source.isDirectory) {
                    stats_.files += 1;
                    stats_.size += slot.sizes[k];
                    stats_.storedSize += slot.storedSizes[k];
                }
            }
            if (offset_ + index_.size() + kPackTrailerSize > 0x7FFFFFFF) {
                error_ = "the package would reach 2 GiB";
                return;
            }
            if (!slot.stored.empty() && !sink_(slot.stored.data(), slot.stored.size())) {
                error_ = "cannot write the package";
                return;
            }
            readAhead_ -= slot.size;
            slot = Slot();
            ++written_;
        }
    }

    const std::vector<PackSource>& sources_;
    const PackOptions& options_;
    const PackSink& sink_;
    PackStats& stats_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<size_t> order_;  // the sources in package order
    std::vector<Unit> units_;
    std::vector<Slot> slots_;    // one for each unit
    size_t next_ = 0;     // the first unit no thread has taken
    size_t written_ = 0;  // the first unit not written
    uint64_t readAhead_ = 0;
    std::string error_;
    std::vector<uint8_t> index_;
    uint64_t offset_;
};

}  // namespace

bool ReadPackSource(const PackSource& source, std::vector<uint8_t>& bytes) {
    if (source.inMemory) {
        bytes = source.content;
        return true;
    }
    if (!source.copyStored) return ReadWholeFile(source.path, bytes);
    std::vector<uint8_t> stored;
    if (!ReadStored(source, stored)) return false;
    if (source.storedSize == source.size) {
        bytes = std::move(stored);
        return true;
    }
    bytes.resize(source.size);
    return DecompressBlock(stored.data(), source.storedSize, bytes.data(), source.size) == source.size;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
    File file;
    if (!file.OpenRead(path.c_str())) return false;
    int64_t length = file.Length();
    if (length < 0 || length > 0x7FFFFFFF) return false;
    bytes.resize((size_t)length);
    return file.Read(bytes.data(), (uint32_t)length) == (uint32_t)length;
}

bool CollectPackSources(const std::string& directory, std::vector<PackSource>& sources, std::string& error,
                        const LinkRule& links) {
    if (!IsDirectory(directory.c_str())) {
        error = (FileLengthOf(directory.c_str()) < 0 ? "no such folder: " : "not a folder: ") + directory;
        return false;
    }
    return Collect(directory, "", sources, error, links);
}

unsigned PackCoreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

bool WritePackage(const std::vector<PackSource>& sources, uint32_t hostSize, const PackOptions& options,
                  const PackSink& sink, PackStats& stats, std::string& error) {
    PackJob job(sources, hostSize, options, sink, stats);
    if (!job.Run(error)) return false;
    std::vector<uint8_t> tail = StoreForm(job.Index(), options.level, PackFormat::Jc);
    const uint32_t storedIndexSize = (uint32_t)tail.size();
    PutU32(tail, (uint32_t)job.Index().size());
    PutU32(tail, storedIndexSize);
    PutU32(tail, hostSize);
    PutU32(tail, kPackMagic);
    if (!sink(tail.data(), tail.size())) {
        error = "cannot write the package";
        return false;
    }
    return true;
}

bool WritePackage(const std::vector<PackSource>& sources, uint32_t hostSize, int level, std::vector<uint8_t>& out,
                  PackStats& stats, std::string& error, PackFormat format) {
    PackOptions options;
    options.level = level;
    options.format = format;
    return WritePackage(
        sources, hostSize, options,
        [&out](const uint8_t* bytes, size_t size) {
            out.insert(out.end(), bytes, bytes + size);
            return true;
        },
        stats, error);
}
