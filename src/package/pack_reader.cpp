#include "package/pack_reader.h"

#include <stdlib.h>
#include <string.h>

#include "base/bytes.h"
#include "base/text_ops.h"
#include "base/threads.h"
#include "package/jc_decompress.h"
#include "package/lzma_decompress.h"

namespace {

// Every size and offset of a package is a signed 32-bit number.
const uint32_t kLargestPackSize = 0x7FFFFFFFu;

// Only files with contents occupy bytes of the entry data.
bool HasData(const PackEntry& entry) { return entry.kind == kPackFile && entry.size != 0; }
// A file of a solid group after its first: its bytes come with the block of the entry before.
bool IsInBlockBefore(const PackEntry& entry) { return HasData(entry) && entry.storedSize == 0; }

uint32_t Smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

PackStatus Fail(PackArchive& archive, PackStatus status, const Str& problem) {
    archive.problem = problem;
    return status;
}

// Reads the index: its stored bytes, decoded into a fresh buffer unless they are raw, which must
// give exactly `size` bytes that match the block's checksum. Null with `status` set when the bytes
// are damaged or the memory cannot be had; `stored` receives the buffer read, for ReleaseIndex.
uint8_t* ReadIndex(File& package, uint32_t position, uint32_t storedSize, uint32_t size, uint8_t*& stored,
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
    if (storedSize == size) return stored;
    // A block whose header names another size is found out before a buffer of `size` is taken.
    if (size == 0 || storedSize < kJcHeaderSize || LoadLe32(stored + 2) != size) {
        status = PackStatus::Damaged;
        return nullptr;
    }
    uint8_t* unpacked = (uint8_t*)malloc(size);
    if (!unpacked) {
        status = PackStatus::NotWritten;
    } else if (JcDecompress(stored, storedSize, unpacked, size) != size) {
        free(unpacked);
        unpacked = nullptr;
        status = PackStatus::Damaged;
    }
    return unpacked;
}

void ReleaseIndex(uint8_t* stored, uint8_t* index) {
    if (index != stored) free(index);
    free(stored);
}

// Where an entry's bytes go as they are read or decoded: in order, each piece at its offset in the
// entry. A block that needs a larger buffer starts again from offset 0.
struct Sink {
    bool (*write)(void* context, uint32_t at, const uint8_t* bytes, uint32_t length);
    void* context;
};

// One pass over the entries of a package, with the buffers that every entry shares: the entry
// data is read through `input`, blocks decode through `output`. No buffer grows with the number
// of entries or, up to the window, with their sizes. An LZMA block's state and, for a filtered
// block, the buffer its bytes are unfiltered in are taken when the first such block comes.
struct Pass {
    File package;
    uint8_t* input = nullptr;
    uint8_t* output = nullptr;
    uint32_t inputSize = 0;
    uint32_t outputSize = 0;
    uint32_t window = 0;
    LzmaStream* lzma = nullptr;
    uint8_t* unfiltered = nullptr;
    uint32_t unfilteredSize = 0;
    ~Pass() {
        free(input);
        free(output);
        free(lzma);
        free(unfiltered);
    }
};

// Opens the package and takes buffers fitted to its largest entries. The input always has room for
// a code and more, the output beyond the window for a run of 256 raw bytes.
PackStatus StartPass(PackArchive& archive, Pass& pass) {
    if (!pass.package.OpenRead(archive.path)) return Fail(archive, PackStatus::Missing, archive.path);
    uint32_t largestStored = 0, largestBlock = 0;
    for (const PackEntry& entry : archive.entries) {
        if (!HasData(entry)) continue;
        if (entry.storedSize > largestStored) largestStored = entry.storedSize;
        if (entry.storedSize != entry.size && entry.blockSize > largestBlock) largestBlock = entry.blockSize;
    }
    pass.window = archive.window < 16 ? 16 : archive.window;
    const uint32_t piece = archive.piece < 512 ? 512 : archive.piece;
    const uint32_t readPiece = archive.readPiece < 2 * kJcLargestCode ? 2 * kJcLargestCode : archive.readPiece;
    pass.inputSize = Smaller(readPiece, largestStored);
    pass.outputSize = Smaller(pass.window + piece, largestBlock);
    pass.input = (uint8_t*)malloc(pass.inputSize + 1);
    pass.output = (uint8_t*)malloc(pass.outputSize + 1);
    if (!pass.input || !pass.output) return Fail(archive, PackStatus::NotWritten, archive.path);
    return PackStatus::Ok;
}

// The two kinds of block behind one face, for DecodeBlock.
bool StartBlock(JcStream& stream, const uint8_t* block, uint32_t length, bool inputEnds) {
    return JcStart(stream, block, length, inputEnds);
}
bool StartBlock(LzmaStream& stream, const uint8_t* block, uint32_t length, bool inputEnds) {
    return LzmaStart(stream, block, length, inputEnds);
}
BlockStep DecodeSome(JcStream& stream, uint8_t* buffer, uint32_t capacity) {
    return JcDecodeSome(stream, buffer, capacity);
}
BlockStep DecodeSome(LzmaStream& stream, uint8_t* buffer, uint32_t capacity) {
    return LzmaDecodeSome(stream, buffer, capacity);
}
bool IsFiltered(const JcStream&) { return false; }
bool IsFiltered(const LzmaStream& stream) { return stream.filter != kLzmaNoFilter; }

// The decoded bytes of a block on their way to the checksum and the sink. A filtered block's bytes
// are unfiltered in `pass.unfiltered` first: four bytes of the latest bytes handed on (for the
// checksum's last word), then the bytes that the filter could not decide yet, then the new ones.
struct Handover {
    const Sink* sink;
    uint32_t handed = 0;  // bytes of a filtered block handed to the sink
    uint32_t summed = 0;  // where the sum of an unfiltered block has come to in the output buffer
    uint32_t sum = 0;
    uint32_t undecided = 0;
    X86Unfilter filter;
};

// Hands the output between `from` and `to` on; with `done`, the block's last bytes, which go to
// the sink only once the checksum holds.
template <typename Stream>
PackStatus HandOver(Pass& pass, const Stream& stream, Handover& handover, uint32_t from, bool done) {
    const uint32_t to = stream.written;
    const bool lastWord = done && stream.unpackedSize >= 4;
    uint8_t* bytes = pass.output + from;
    uint32_t length = to - from;
    if (IsFiltered(stream)) {
        uint8_t* pending = pass.unfiltered + 4;
        memcpy(pending + handover.undecided, bytes, length);
        length += handover.undecided;
        const uint32_t decided = X86UnfilterSome(handover.filter, pending, length, done);
        const uint32_t handed = done ? decided : decided & ~3u;
        handover.sum = JcChecksumPiece(handover.sum, pending, handed, lastWord);
        if (done && stream.checksum != 0 && handover.sum != stream.checksum) return PackStatus::Damaged;
        if (handover.sink && !handover.sink->write(handover.sink->context, handover.handed, pending, handed))
            return PackStatus::NotWritten;
        handover.handed += handed;
        if (handed >= 4) memmove(pass.unfiltered, pending + handed - 4, 4);
        handover.undecided = length - handed;
        memmove(pending, pending + handed, handover.undecided);
        return PackStatus::Ok;
    }
    // The output buffer is summed by whole words from the start of the entry; the window keeps
    // the four bytes before `to` for the last word.
    handover.sum = JcChecksumPiece(handover.sum, pass.output + handover.summed, to - handover.summed, lastWord);
    handover.summed += (to - handover.summed) & ~3u;
    if (done && stream.checksum != 0 && handover.sum != stream.checksum) return PackStatus::Damaged;
    if (handover.sink && !handover.sink->write(handover.sink->context, stream.before + from, bytes, length))
        return PackStatus::NotWritten;
    return PackStatus::Ok;
}

// Decodes the block of `entry` (and of the files of its solid group) through the output buffer,
// checks it against its checksum and hands every piece to the sink (when there is one) as soon as
// the buffer is full; the last piece only after the checksum holds. A block that reaches back
// beyond the window decodes again from the start into a buffer of its whole size.
template <typename Stream>
PackStatus DecodeBlock(Pass& pass, Stream& stream, const PackEntry& entry, const Sink* sink) {
    for (;;) {
        uint32_t storedLeft = entry.storedSize;
        uint32_t got = Smaller(pass.inputSize, storedLeft);
        if (!pass.package.Seek(entry.position) || pass.package.Read(pass.input, got) != got) return PackStatus::Damaged;
        storedLeft -= got;
        if (!StartBlock(stream, pass.input, got, storedLeft == 0) || stream.unpackedSize != entry.blockSize)
            return PackStatus::Damaged;
        if (IsFiltered(stream) && pass.unfilteredSize < pass.outputSize) {
            // Room for the four latest bytes, the undecided ones and a whole buffer of new ones.
            free(pass.unfiltered);
            pass.unfilteredSize = 0;
            if (!(pass.unfiltered = (uint8_t*)malloc(pass.outputSize + 12))) return PackStatus::NotWritten;
            pass.unfilteredSize = pass.outputSize;
        }
        Handover handover;
        handover.sink = sink;
        X86UnfilterStart(handover.filter);
        uint32_t flushed = 0;
        BlockStep step;
        while ((step = DecodeSome(stream, pass.output, pass.outputSize)) != BlockStep::TooFar) {
            if (step == BlockStep::Malformed) return PackStatus::Damaged;
            if (step == BlockStep::NeedInput) {
                const uint32_t kept = (uint32_t)(stream.end - stream.next);
                memmove(pass.input, stream.next, kept);
                got = Smaller(pass.inputSize - kept, storedLeft);
                if (pass.package.Read(pass.input + kept, got) != got) return PackStatus::Damaged;
                storedLeft -= got;
                stream.next = pass.input;
                stream.end = pass.input + kept + got;
                stream.inputEnds = storedLeft == 0;
                continue;
            }
            const bool done = step == BlockStep::Done;
            const PackStatus handed = HandOver(pass, stream, handover, flushed, done);
            if (handed != PackStatus::Ok || done) return handed;
            // The window moves to the front by whole words, so that the checksum stays in step.
            const uint32_t drop = (stream.written - pass.window) & ~3u;
            memmove(pass.output, pass.output + drop, stream.written - drop);
            stream.written -= drop;
            stream.before += drop;
            flushed = stream.written;
            if (!IsFiltered(stream)) handover.summed -= drop;
        }
        if (pass.outputSize >= entry.blockSize) return PackStatus::Damaged;
        // Without memory for it, the buffer of the window stays for the entries that follow.
        uint8_t* whole = (uint8_t*)malloc(entry.blockSize);
        if (!whole) return PackStatus::NotWritten;
        free(pass.output);
        pass.output = whole;
        pass.outputSize = entry.blockSize;
    }
}

// Reads the block's magic to tell its kind: an LZMA block takes the stream state of the pass.
PackStatus DecodeEntry(Pass& pass, const PackEntry& entry, const Sink* sink) {
    uint8_t magic[2];
    if (entry.storedSize < 2 || !pass.package.Seek(entry.position) || pass.package.Read(magic, 2) != 2)
        return PackStatus::Damaged;
    if (magic[0] != 'L' || magic[1] != 'Z') {
        JcStream stream;
        return DecodeBlock(pass, stream, entry, sink);
    }
    if (!pass.lzma && !(pass.lzma = (LzmaStream*)malloc(sizeof(LzmaStream)))) return PackStatus::NotWritten;
    return DecodeBlock(pass, *pass.lzma, entry, sink);
}

// Hands the contents of an entry with data to the sink: raw bytes a piece at a time, a block as it
// decodes. Raw bytes carry no checksum, so without a sink they are not read at all.
PackStatus CopyEntry(Pass& pass, const PackEntry& entry, const Sink* sink) {
    if (entry.storedSize != entry.size) return DecodeEntry(pass, entry, sink);
    if (!sink) return PackStatus::Ok;
    if (!pass.package.Seek(entry.position)) return PackStatus::Damaged;
    for (uint32_t at = 0; at < entry.size;) {
        const uint32_t length = Smaller(pass.inputSize, entry.size - at);
        if (pass.package.Read(pass.input, length) != length) return PackStatus::Damaged;
        if (!sink->write(sink->context, at, pass.input, length)) return PackStatus::NotWritten;
        at += length;
    }
    return PackStatus::Ok;
}

// Where an entry goes below `base`, its folders made: Ok, or why it is passed over (HeldBack: the
// exclusion list keeps the file that is there; Damaged: a name that Windows cannot hold).
PackStatus PlaceOf(const PackEntry& entry, const Str& base, const Str& exclusions, Str& target) {
    target = base + entry.name;
    if (!IsSafeEntryName(entry.name)) return PackStatus::Damaged;
    if (entry.kind == kPackFile && IsExcluded(entry.name, exclusions) && IsFile(target)) return PackStatus::HeldBack;
    CreateDirectoriesAlong(target);
    return PackStatus::Ok;
}

// The files that one block's bytes go to, one after the other: the entry that holds the block and
// the files of its solid group. Each file is made when its entry comes up and completed with its
// last byte; all that were made are removed again when the block fails, unless the progress hook
// stopped it.
struct Target {
    PackArchive* archive = nullptr;
    const Str* base = nullptr;
    const Str* exclusions = nullptr;
    uint32_t first = 0;        // the entry that holds the block
    uint32_t member = 0;       // the entry that the next bytes belong to
    uint32_t memberStart = 0;  // where its bytes start among the block's
    uint32_t reached = 0;      // bytes of the block handed over
    uint32_t reported = 0;     // bytes of the block whose files the progress hook heard of
    Str destination;           // of the entry at `member`
    File file;                 // open unless the entry is passed over
    PackStatus passed = PackStatus::Ok;  // the worst of the entries passed over
    bool stopped = false;                // the progress hook said stop
    Vec<Str> made;                       // files made, as named on the disk
    Vec<Str> completed;                  // destinations of the files completed
};

bool OpenTarget(Target& target, const Str& path) {
    PackArchive& archive = *target.archive;
    if (target.file.CreateWrite(path)) return true;
    SetNormalAttributes(path);
    if (archive.adminRetry) archive.adminRetry(archive.context);
    return target.file.CreateWrite(path);
}

// Makes the file of the entry at `member`, unless the entry is passed over.
bool BeginMember(Target& target) {
    PackArchive& archive = *target.archive;
    const PackEntry& entry = archive.entries[target.member];
    const PackStatus placed = PlaceOf(entry, *target.base, *target.exclusions, target.destination);
    if (placed != PackStatus::Ok) {
        target.passed = WorseOf(target.passed, placed == PackStatus::Damaged ? Fail(archive, placed, entry.name) : placed);
        return true;
    }
    const bool staged = archive.stagingSuffix && *archive.stagingSuffix;
    // A folder in the place of a staged file would only be found when the files are put in place.
    if (staged && IsDirectory(target.destination)) return false;
    const Str path = staged ? target.destination + archive.stagingSuffix : target.destination;
    return OpenTarget(target, path) && target.made.Push(path);
}

// Completes the file of the entry at `member` and makes the next file of the group.
bool NextMember(Target& target) {
    PackArchive& archive = *target.archive;
    const PackEntry& entry = archive.entries[target.member];
    if (target.file.IsOpen()) {
        const bool timed = target.file.SetTimes(entry.times);
        target.file.Close();
        if (!timed || !target.completed.Push(target.destination)) return false;
        // A block that decodes again reports its files once.
        const uint32_t end = target.memberStart + entry.size;
        if (end > target.reported && archive.progress && !archive.progress(archive.context, entry)) {
            target.stopped = true;
            return false;
        }
        if (end > target.reported) target.reported = end;
    }
    target.memberStart += entry.size;
    if (target.memberStart >= archive.entries[target.first].blockSize) return true;
    for (uint32_t next = target.member + 1; next < archive.entries.size(); ++next) {
        const PackEntry& after = archive.entries[next];
        if (HasData(after) && !IsInBlockBefore(after)) break;
        if (IsInBlockBefore(after)) {
            target.member = next;
            return BeginMember(target);
        }
    }
    return true;
}

bool WritePiece(void* context, uint32_t at, const uint8_t* bytes, uint32_t length) {
    Target& target = *(Target*)context;
    const PackArchive& archive = *target.archive;
    if (at < target.reached) {
        // The block decodes again from its first byte, into a larger buffer: its files are made
        // anew, and none of them counts as one that was there before.
        target.file.Close();
        for (const Str& made : target.made) DeleteFileAt(made);
        target.made.clear();
        target.completed.clear();
        target.passed = PackStatus::Ok;
        target.member = target.first;
        target.memberStart = target.reached = 0;
        if (!BeginMember(target)) return false;
    }
    while (length != 0) {
        const PackEntry& entry = archive.entries[target.member];
        const uint32_t part = Smaller(length, target.memberStart + entry.size - target.reached);
        if (target.file.IsOpen() && !target.file.Write(bytes, part)) return false;
        target.reached += part;
        bytes += part;
        length -= part;
        if (target.reached == target.memberStart + entry.size && !NextMember(target)) return false;
    }
    return true;
}

// ---- Decoding ahead on the other cores ----------------------------------------------------------

// Helpers decode a block whole in memory, so only blocks up to the size of a solid group, and
// together they take at most kHelpersMemory for the stored and the decoded bytes.
const uint32_t kLargestHelpedBlock = kLzmaLargestDictionary;
const uint64_t kHelpersMemory = 48ull << 20;
const uint32_t kMostHelpers = 8;

bool IsHelped(const PackEntry& entry) {
    return HasData(entry) && entry.storedSize != 0 && entry.storedSize != entry.size &&
           entry.blockSize <= kLargestHelpedBlock;
}

// A helper's latest block, decoded and checked, until the pass has written its files. Without
// bytes, the helper had no memory for it and the pass decodes the block itself.
struct Decoded {
    uint32_t entry = 0;
    uint8_t* bytes = nullptr;
    PackStatus status = PackStatus::Ok;
    bool ready = false;
};

struct Helpers;
struct Helper {
    Helpers* all = nullptr;
    Decoded decoded;
    Worker worker;
};

// Threads that decode the blocks ahead of the pass while it writes files: each takes the next
// block in package order and holds one decoded block at a time. A block that no helper has taken
// when the pass comes to it, the pass takes itself, so the pass never waits for a block that no
// helper will bring.
struct Helpers {
    const PackArchive* archive = nullptr;
    Monitor monitor;
    uint32_t next = 0;  // the first entry that no thread has taken
    bool stop = false;
    uint32_t count = 0;
    Helper helpers[kMostHelpers];
    ~Helpers() {
        monitor.Enter();
        stop = true;
        monitor.WakeAll();
        monitor.Leave();
        for (uint32_t i = 0; i < count; ++i) {
            helpers[i].worker.Join();
            free(helpers[i].decoded.bytes);
        }
    }
};

void DecodeAhead(File& package, const PackEntry& entry, Decoded& decoded) {
    uint8_t* stored = (uint8_t*)malloc(entry.storedSize);
    decoded.bytes = stored ? (uint8_t*)malloc(entry.blockSize) : nullptr;
    if (!decoded.bytes) {
        decoded.status = PackStatus::Ok;
    } else if (!package.Seek(entry.position) || package.Read(stored, entry.storedSize) != entry.storedSize ||
               DecompressBlock(stored, entry.storedSize, decoded.bytes, entry.blockSize) != entry.blockSize) {
        decoded.status = PackStatus::Damaged;
    }
    free(stored);
}

void RunHelper(void* context) {
    Helper& self = *(Helper*)context;
    Helpers& all = *self.all;
    const Vec<PackEntry>& entries = all.archive->entries;
    File package;
    const bool opened = package.OpenRead(all.archive->path);
    all.monitor.Enter();
    for (;;) {
        while (self.decoded.ready && !all.stop) all.monitor.Wait();
        while (all.next < entries.size() && !IsHelped(entries[all.next])) ++all.next;
        if (all.stop || !opened || all.next == entries.size()) break;
        Decoded decoded;
        decoded.entry = all.next++;
        all.monitor.Leave();
        DecodeAhead(package, entries[decoded.entry], decoded);
        all.monitor.Enter();
        decoded.ready = true;
        self.decoded = decoded;
        all.monitor.WakeAll();
    }
    all.monitor.Leave();
}

// Starts as many helpers as the cores and their memory allow, none on a single core or for fewer
// than two blocks.
void StartHelpers(Helpers& all, const PackArchive& archive) {
    all.archive = &archive;
    uint64_t largest = 0;
    uint32_t blocks = 0;
    for (const PackEntry& entry : archive.entries) {
        if (!IsHelped(entry)) continue;
        ++blocks;
        if (entry.storedSize + (uint64_t)entry.blockSize > largest) largest = entry.storedSize + (uint64_t)entry.blockSize;
    }
    const uint32_t cores = UsableCores();
    uint64_t wanted = archive.helpers < cores ? archive.helpers : cores;
    if (wanted > kMostHelpers) wanted = kMostHelpers;
    if (wanted > blocks) wanted = blocks;
    if (largest != 0 && wanted > kHelpersMemory / largest) wanted = kHelpersMemory / largest;
    if (cores < 2 || wanted < 1) return;
    for (; all.count < wanted; ++all.count) {
        Helper& helper = all.helpers[all.count];
        helper.all = &all;
        if (!helper.worker.Start(RunHelper, &helper)) break;
    }
}

// The decoded block of the entry at `index` when a helper took it, after waiting for it; else
// null, and no helper takes it any more.
Decoded* TakeDecoded(Helpers& all, uint32_t index) {
    Decoded* found = nullptr;
    all.monitor.Enter();
    if (index >= all.next) {
        all.next = index + 1;
    } else {
        while (!found) {
            for (uint32_t i = 0; i < all.count && !found; ++i)
                if (all.helpers[i].decoded.ready && all.helpers[i].decoded.entry == index) found = &all.helpers[i].decoded;
            if (!found) all.monitor.Wait();
        }
    }
    all.monitor.Leave();
    return found;
}

void ReleaseDecoded(Helpers& all, Decoded& decoded) {
    all.monitor.Enter();
    free(decoded.bytes);
    decoded.bytes = nullptr;
    decoded.ready = false;
    all.monitor.WakeAll();
    all.monitor.Leave();
}

// Hands a block that a helper decoded to the sink whole.
PackStatus HandDecoded(const Decoded& decoded, const PackEntry& entry, const Sink* sink) {
    if (decoded.status != PackStatus::Ok) return decoded.status;
    return sink->write(sink->context, 0, decoded.bytes, entry.blockSize) ? PackStatus::Ok : PackStatus::NotWritten;
}

// Writes the file of the entry at `index` and, when its block holds a solid group, the files of
// the group, each with its times: from the block that a helper decoded ahead, or decoded here. A
// block that fails leaves none of its files behind.
PackStatus WriteEntry(PackArchive& archive, Pass& pass, uint32_t index, const Str& base, const Str& exclusions,
                      const Decoded* ahead) {
    const PackEntry& entry = archive.entries[index];
    Target target;
    target.archive = &archive;
    target.base = &base;
    target.exclusions = &exclusions;
    target.first = target.member = index;
    const Sink sink = {WritePiece, &target};
    PackStatus status = BeginMember(target) ? PackStatus::Ok : PackStatus::NotWritten;
    // A file of its own that is passed over is not decoded either.
    if (status == PackStatus::Ok && (target.file.IsOpen() || entry.blockSize != entry.size))
        status = entry.size == 0           ? (NextMember(target) ? PackStatus::Ok : PackStatus::NotWritten)
                 : ahead && ahead->bytes ? HandDecoded(*ahead, entry, &sink)
                                         : CopyEntry(pass, entry, &sink);
    // Stopped, the files completed stay, as they would have one by one.
    const bool kept = status == PackStatus::Ok || target.stopped;
    for (uint32_t i = 0; kept && archive.stagingSuffix && i < target.completed.size(); ++i)
        if (!archive.staged.Push(target.completed[i])) status = PackStatus::NotWritten;
    if (status == PackStatus::Ok) return target.passed;
    target.file.Close();
    for (uint32_t i = 0; !target.stopped && i < target.made.size(); ++i) DeleteFileAt(target.made[i]);
    return Fail(archive, status,
                status == PackStatus::Damaged ? entry.name : target.stopped ? Str() : target.destination);
}

bool ReadAt(File& file, uint32_t at, uint8_t* bytes, uint32_t count) {
    return file.Seek(at) && file.Read(bytes, count) == count;
}

// Where a package that fills a file up to its end stops: the end of the file, or, in a signed
// Windows program, the start of the certificate table that signing appends, which must end the
// file. Signing first pads the file with zeros to a multiple of 8 bytes.
uint32_t PackageEnd(File& file, uint32_t fileLength) {
    uint8_t bytes[64];
    if (!ReadAt(file, 0, bytes, 64) || bytes[0] != 'M' || bytes[1] != 'Z') return fileLength;
    uint32_t header = LoadLe32(bytes + 0x3C);
    if (header > fileLength - 64 || !ReadAt(file, header, bytes, 26) || LoadLe32(bytes) != 0x4550) return fileLength;
    // After the signature and the file header comes the optional header, whose magic tells a 64-bit
    // program. The security entry is the fifth of the data directories, which follow the optional
    // header's fields: 96 bytes of them in a 32-bit program, 112 in a 64-bit one.
    uint32_t directory = header + 24 + (bytes[24] == 0x0B && bytes[25] == 0x02 ? 112 : 96) + 4 * 8;
    if (directory > fileLength - 8 || !ReadAt(file, directory, bytes, 8)) return fileLength;
    uint32_t table = LoadLe32(bytes);
    if (table < 24 || table > fileLength || LoadLe32(bytes + 4) != fileLength - table ||
        !ReadAt(file, table - 24, bytes, 24))
        return fileLength;
    for (uint32_t pad = 0; pad < 8 && (pad == 0 || bytes[24 - pad] == 0); ++pad)
        if (LoadLe32(bytes + 20 - pad) == kPackMagic) return table - pad;
    return fileLength;
}

}  // namespace

PackStatus WorseOf(PackStatus a, PackStatus b) { return a > b ? a : b; }

uint32_t DecompressBlock(const uint8_t* block, uint32_t blockLength, uint8_t* destination, uint32_t capacity) {
    if (block && blockLength >= 2 && block[0] == 'L' && block[1] == 'Z')
        return LzmaDecompress(block, blockLength, destination, capacity);
    return JcDecompress(block, blockLength, destination, capacity);
}

// An entry's name as Windows compares names: in upper case, without a folder's closing backslash.
Str ComparedName(const Str& name) { return UpperCaseAnsi(name.EndsWith('\\') ? name.Sub(0, name.size() - 1) : name); }

uint32_t HashOf(const Str& text) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < text.size(); ++i) hash = (hash ^ (uint8_t)text[i]) * 16777619u;
    return hash;
}

// The first entry that Windows would take for an earlier one, their names equal but for letter case
// (two folders aside, which are one folder); nullptr when there is none. `ok` is false when memory
// runs out.
const PackEntry* SameNameAsAnother(const Vec<PackEntry>& entries, bool& ok) {
    uint32_t slots = 16;
    while (slots < entries.size() * 2) slots <<= 1;
    // An entry's number + 1; 0: free. The entries are bounded by the package's bytes, so the size
    // cannot overflow.
    uint32_t* taken = (uint32_t*)malloc(slots * sizeof(uint32_t));
    ok = taken != nullptr;
    if (ok) memset(taken, 0, slots * sizeof(uint32_t));
    const PackEntry* same = nullptr;
    for (uint32_t i = 0; ok && !same && i < entries.size(); ++i) {
        const PackEntry& entry = entries[i];
        const Str name = ComparedName(entry.name);
        uint32_t slot = HashOf(name) & (slots - 1);
        for (; taken[slot] && !same; slot = (slot + 1) & (slots - 1)) {
            const PackEntry& earlier = entries[taken[slot] - 1];
            if (ComparedName(earlier.name) == name &&
                (earlier.kind != kPackDirectory || entry.kind != kPackDirectory))
                same = &entry;
        }
        taken[slot] = i + 1;
    }
    free(taken);
    return same;
}

bool ParsePackIndex(const uint8_t* index, uint32_t indexSize, PackArchive& archive) {
    if (indexSize < 4) return false;
    uint32_t count = LoadLe32(index);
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
        entry.kind = LoadLe32(fields);
        entry.size = LoadLe32(fields + 4);
        entry.storedSize = LoadLe32(fields + 8);
        entry.dataOffset = LoadLe32(fields + 12);
        entry.times.creation = LoadLe32(fields + 16) | (uint64_t)LoadLe32(fields + 20) << 32;
        entry.times.lastWrite = LoadLe32(fields + 24) | (uint64_t)LoadLe32(fields + 28) << 32;
        if (entry.size > kLargestPackSize || entry.storedSize > kLargestPackSize) return false;
        archive.totalSize += entry.kind == kPackDirectory ? 0 : entry.size;
        if (!archive.entries.Push(static_cast<PackEntry&&>(entry))) return false;
        at += nameLength + 1 + kPackRecordFixedSize;
    }
    return at == indexSize;
}

PackStatus PackOpen(PackArchive& archive, const Str& path, uint32_t start, uint32_t length) {
    archive.path = path;
    archive.entries.clear();
    archive.staged.clear();
    archive.totalSize = 0;
    archive.start = start;
    archive.length = 0;
    archive.dataStart = 0;
    archive.problem = Str();

    const int64_t fileLength = FileLengthOf(path);
    File file;
    if (fileLength < kPackTrailerSize || !file.OpenRead(path)) return Fail(archive, PackStatus::Missing, path);
    if (fileLength > kLargestPackSize) return Fail(archive, PackStatus::Damaged, path);
    const uint32_t end = length ? (uint32_t)fileLength : PackageEnd(file, (uint32_t)fileLength);
    if (length == 0 && start < end) length = end - start;
    if (start > end || length > end - start || length < kPackTrailerSize) return Fail(archive, PackStatus::Missing, path);
    archive.length = length;
    // From here on every position is relative to the start of the stretch until it is read.
    uint8_t raw[kPackTrailerSize];
    uint32_t trailerAt = length - kPackTrailerSize;
    if (!file.Seek(start + trailerAt) || file.Read(raw, kPackTrailerSize) != kPackTrailerSize)
        return Fail(archive, PackStatus::Missing, path);
    PackTrailer trailer;
    trailer.indexSize = LoadLe32(raw);
    trailer.indexStoredSize = LoadLe32(raw + 4);
    trailer.dataStart = LoadLe32(raw + 8);
    trailer.magic = LoadLe32(raw + 12);
    if (trailer.magic != kPackMagic) return Fail(archive, PackStatus::Missing, path);
    archive.dataStart = trailer.dataStart;
    if (trailer.indexStoredSize > trailerAt || trailer.dataStart > trailerAt - trailer.indexStoredSize ||
        trailer.indexSize > kLargestPackSize)
        return Fail(archive, PackStatus::Damaged, path);

    uint32_t indexAt = trailerAt - trailer.indexStoredSize;
    PackStatus status = PackStatus::Ok;
    uint8_t* stored = nullptr;
    uint8_t* index = ReadIndex(file, start + indexAt, trailer.indexStoredSize, trailer.indexSize, stored, status);
    if (index && !ParsePackIndex(index, trailer.indexSize, archive)) status = PackStatus::Damaged;
    ReleaseIndex(stored, index);
    if (status != PackStatus::Ok) return Fail(archive, status, path);

    // The entries' data fills the space between the data start and the index exactly.
    // Every entry gets its place, even behind a bad name: a caller may extract regardless.
    uint64_t position = trailer.dataStart;
    const PackEntry* unsafe = nullptr;
    // The block that the files of a solid group after their first are stored in.
    PackEntry* block = nullptr;
    for (PackEntry& entry : archive.entries) {
        entry.position = start + (uint32_t)position;
        if (IsInBlockBefore(entry)) {
            if (!block || block->blockSize > kLargestPackSize - entry.size) return Fail(archive, PackStatus::Damaged, path);
            block->blockSize += entry.size;
        } else if (HasData(entry)) {
            position += entry.storedSize;
            entry.blockSize = entry.size;
            block = entry.storedSize != entry.size ? &entry : nullptr;
        }
        if (position > indexAt) return Fail(archive, PackStatus::Damaged, path);
        bool nameless = entry.kind == kPackDirectory && entry.name.empty();
        if (!unsafe && !IsSafeEntryName(entry.name) && !nameless) unsafe = &entry;
    }
    if (position != indexAt) return Fail(archive, PackStatus::Damaged, path);
    bool hashed = true;
    if (!unsafe) unsafe = SameNameAsAnother(archive.entries, hashed);
    if (!hashed) return Fail(archive, PackStatus::Damaged, path);
    return unsafe ? Fail(archive, PackStatus::Damaged, unsafe->name) : PackStatus::Ok;
}

PackStatus PackVerify(PackArchive& archive) {
    Pass pass;
    PackStatus status = StartPass(archive, pass);
    for (const PackEntry& entry : archive.entries) {
        if (status != PackStatus::Ok) break;
        if (HasData(entry) && !IsInBlockBefore(entry) && (status = CopyEntry(pass, entry, nullptr)) != PackStatus::Ok)
            Fail(archive, status, entry.name);
    }
    return status;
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

PackStatus PackExtractAll(PackArchive& archive, const Str& destination, const Str& exclusions) {
    Str base = destination;
    if (!base.EndsWith('\\')) base += '\\';
    Pass pass;
    PackStatus result = StartPass(archive, pass);
    if (result != PackStatus::Ok) return result;
    Helpers helpers;
    StartHelpers(helpers, archive);

    for (uint32_t i = 0; i < archive.entries.size(); ++i) {
        const PackEntry& entry = archive.entries[i];
        if (entry.kind == kPackDirectory) {
            Str target;
            if (PlaceOf(entry, base, exclusions, target) == PackStatus::Damaged && !entry.name.empty())
                result = WorseOf(result, Fail(archive, PackStatus::Damaged, entry.name));
            continue;
        }
        if (entry.kind != kPackFile || IsInBlockBefore(entry)) continue;
        Decoded* ahead = helpers.count && IsHelped(entry) ? TakeDecoded(helpers, i) : nullptr;
        result = WorseOf(result, WriteEntry(archive, pass, i, base, exclusions, ahead));
        if (ahead) ReleaseDecoded(helpers, *ahead);
        if (archive.stagingSuffix && result > PackStatus::HeldBack) break;
    }
    return result;
}
