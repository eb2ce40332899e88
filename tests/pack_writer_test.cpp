/*
 * Checks the package writer end to end: small product trees are written to a scratch folder,
 * collected with CollectPackSources, packed by WritePackage in the JC or LZMA format, then opened,
 * verified and extracted through the pack reader and compared byte for byte. The helpers build the
 * shared tree, decode a stored block of either kind, and collect sources while failing the test on
 * an error. The tests cover offsets after a host prefix, which entries become checksummed blocks
 * or stay raw, LZMA solid grouping and order, identical output across thread counts and read-ahead
 * sizes, progress reports, and the errors from a missing folder, an unreadable file and a refusing
 * sink.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "jc_compress.h"
#include "lzma_compress.h"
#include "package/jc_decompress.h"
#include "package/pack_reader.h"
#include "pack_writer.h"
#include "package_builder.h"
#include "test_support.h"

namespace {

// A small product tree: text that compresses, noise that does not, an empty file, an empty
// folder and nested folders.
void MakeTree(const fs::path& root) {
    WriteBytes(root / "readme.txt", SampleText(50000));
    WriteBytes(root / "bin" / "noise.bin", RandomBytes(20000, 11));
    // Two bytes is below the four-byte threshold, so this entry is one that stays raw.
    WriteBytes(root / "bin" / "lib" / "tiny.dll", {0x4D, 0x5A});
    WriteBytes(root / "empty.dat", {});
    // Only a folder is created here, so the tree also has a folder entry with no file in it.
    fs::create_directories(root / "logs");
}

// The bytes of a block of either kind, which must decode whole.
std::vector<uint8_t> Unpacked(const std::vector<uint8_t>& block, uint32_t size) {
    // The buffer is sized from the caller's size, not from the block; a short decode is recorded
    // as a non-fatal failure and the partly filled buffer is still returned.
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(DecompressBlock(block.data(), (uint32_t)block.size(), bytes.data(), size), size);
    return bytes;
}

std::vector<PackSource> Sources(const fs::path& root) {
    std::vector<PackSource> sources;
    std::string error;
    // A collection failure is only recorded, with the error text, so the test goes on with
    // whatever sources were gathered.
    EXPECT_TRUE(CollectPackSources(root.string(), sources, error)) << error;
    return sources;
}

TEST(PackWriter, CreateThenExtractGivesIdenticalFilesAndTimes) {
    ScratchDir scratch;
    fs::path product = scratch.path() / "product", restored = scratch.path() / "restored";
    MakeTree(product);
    std::vector<PackSource> sources = Sources(product);

    // The package is appended after hostSize bytes of 0xCC, as if it followed a host file, and
    // WritePackage is told that size so entry offsets count from the start of the whole file.
    for (uint32_t hostSize : {0u, 777u}) {
        std::vector<uint8_t> file(hostSize, 0xCC), package;
        PackStats stats;
        std::string error;
        ASSERT_TRUE(WritePackage(sources, hostSize, 9, package, stats, error)) << error;
        file.insert(file.end(), package.begin(), package.end());
        WriteBytes(scratch.path() / "p.pck", file);

        PackArchive archive;
        ASSERT_EQ(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()), PackStatus::Ok);
        ASSERT_EQ(archive.entries.size(), sources.size());
        // Stored names use backslash separators, and "bin\" must sort ahead of the files inside
        // it.
        EXPECT_STREQ(archive.entries[0].name.c_str(), "bin\\");  // folders come before what they hold
        // Entry data lies back to back in entry order right after the host bytes: with 777 host
        // bytes the first entry starts at 777 and each next one at the previous offset plus its
        // storedSize.
        uint64_t dataOffset = hostSize;
        for (const PackEntry& entry : archive.entries) {
            EXPECT_EQ(entry.dataOffset, dataOffset) << entry.name.c_str();
            dataOffset += entry.storedSize;
        }
        ASSERT_EQ(PackVerify(archive), PackStatus::Ok);
        ASSERT_EQ(PackExtractAll(archive, restored.string().c_str(), ""), PackStatus::Ok);

        // Only files count: readme.txt, noise.bin, tiny.dll and empty.dat make 4, while bin,
        // bin/lib and logs do not.
        EXPECT_EQ(stats.files, 4u);
        for (const PackSource& source : sources) {
            std::string name = source.name;
            // Turns the stored backslashes into the platform separator to find the extracted copy.
            std::replace(name.begin(), name.end(), '\\', (char)fs::path::preferred_separator);
            fs::path copy = restored / name;
            if (source.isDirectory) {
                EXPECT_TRUE(fs::is_directory(copy)) << name;
                continue;
            }
            EXPECT_EQ(ReadBytes(copy), ReadBytes(source.path)) << name;
            // The write time is read from a directory listing of the copy's folder and matched by
            // file name, to check that extraction restores the source's lastWrite.
            Vec<DirectoryItem> items;
            ListDirectory(copy.parent_path().string().c_str(), items);
            for (const DirectoryItem& item : items) {
                if (copy.filename().string() == item.name.c_str()) {
                    EXPECT_EQ(item.times.lastWrite, source.lastWrite) << name;
                }
            }
        }
        // Clears the output so the second host size extracts into an empty folder.
        fs::remove_all(restored);
    }
}

// Bytes whose JC block at level 9 is exactly as long as they are: text that compresses, then noise.
std::vector<uint8_t> AsLongAsItsBlock() {
    // Grows the compressible text in front of fixed noise one byte at a time, up to 400 bytes,
    // until JcCompress at level 9 yields a block exactly as long as its input; it returns empty if
    // no length does, which the caller rejects.
    const std::vector<uint8_t> text = SampleText(400), noise = RandomBytes(3000, 12);
    for (size_t textLength = 0; textLength <= text.size(); ++textLength) {
        std::vector<uint8_t> bytes(text.begin(), text.begin() + textLength);
        bytes.insert(bytes.end(), noise.begin(), noise.end());
        if (JcCompress(bytes.data(), (uint32_t)bytes.size(), 9).size() == bytes.size()) return bytes;
    }
    return {};
}

// The index and every entry of 4 bytes or more go out as blocks whose checksums cover them, even
// where the block is not smaller; below 4 bytes, and where the source asks for it, they stay raw.
// The LZMA format stores what LZMA does not make smaller as JC blocks.
TEST(PackWriter, EveryEntryOfFourBytesOrMoreIsAChecksummedBlock) {
    for (PackFormat format : {PackFormat::Jc, PackFormat::Lzma}) {
        SCOPED_TRACE(format == PackFormat::Jc ? "JC" : "LZMA");
        const bool lzma = format == PackFormat::Lzma;
        ScratchDir scratch;
        const fs::path product = scratch.path() / "product";
        // Such contents would give a stored size equal to the real size, which the reader takes as
        // raw bytes, so the writer must store them differently.
        const std::vector<uint8_t> exact = AsLongAsItsBlock();
        ASSERT_FALSE(exact.empty());
        enum Form { kEmpty, kRaw, kBlock };
        // largestRatio caps storedSize relative to the contents: text must shrink to a third,
        // noise may grow by 1%, and four.dll may take up to 20 bytes because block overhead
        // dominates such tiny contents.
        const struct Case {
            const char* name;
            std::vector<uint8_t> contents;
            Form form;
            double largestRatio;  // of the stored size to the size
        } cases[] = {
            {"text.txt", SampleText(50000), kBlock, 0.33},
            {"noise.bin", RandomBytes(20000, 11), kBlock, 1.01},
            {"exact.bin", exact, kBlock, 1.01},  // one word longer, or it would read back as raw bytes
            {"four.dll", {0x4D, 0x5A, 0x90, 0x00}, kBlock, 5},
            {"three.dll", {0x4D, 0x5A, 0x90}, kRaw, 1},
            {"one.dll", {0x4D}, kRaw, 1},
            {"empty.dat", {}, kEmpty, 0},
            {"nested.pck", RandomBytes(5000, 13), kRaw, 1},
        };
        for (const Case& c : cases) WriteBytes(product / c.name, c.contents);
        std::vector<PackSource> sources = Sources(product);
        // Forces only nested.pck to stay raw, even though its 5000 bytes are far above the
        // threshold.
        for (PackSource& source : sources) source.storeRaw = source.name == "nested.pck";
        std::vector<uint8_t> package;
        PackStats stats;
        std::string error;
        ASSERT_TRUE(WritePackage(sources, 0, 9, package, stats, error, format)) << error;
        WriteBytes(scratch.path() / "p.pck", package);
        PackArchive archive;
        ASSERT_EQ(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()), PackStatus::Ok);
        ASSERT_EQ(PackVerify(archive), PackStatus::Ok);

        // The index sits between IndexStart and the trailer; its stored length differing from its
        // recorded size shows that it went out as a block, and the checksum at byte 6 of that
        // block must match the decoded index.
        const uint32_t indexSize = GetU32(package, IndexSizeAt(package));
        const std::vector<uint8_t> index(package.begin() + IndexStart(package), package.end() - kPackTrailerSize);
        EXPECT_NE(index.size(), indexSize);
        EXPECT_EQ(GetU32(index, 6), JcChecksum(Unpacked(index, indexSize).data(), indexSize));

        ASSERT_EQ(archive.entries.size(), std::size(cases));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const PackEntry* entry = nullptr;
            for (const PackEntry& candidate : archive.entries)
                if (c.name == std::string(candidate.name.c_str())) entry = &candidate;
            ASSERT_TRUE(entry);
            const std::vector<uint8_t> stored(package.begin() + entry->dataOffset,
                                              package.begin() + entry->dataOffset + entry->storedSize);
            // The bound is checked for every form, so a raw entry may not exceed its contents and
            // an empty one stores nothing.
            EXPECT_LE(entry->storedSize, c.contents.size() * c.largestRatio);
            switch (c.form) {
                case kEmpty:
                    EXPECT_EQ(entry->storedSize, 0u);
                    break;
                case kRaw:
                    EXPECT_EQ(stored, c.contents);
                    break;
                case kBlock:
                    // A block is told apart from raw bytes only by a stored size differing from
                    // the real size.
                    EXPECT_NE(entry->storedSize, entry->size);
                    EXPECT_EQ(GetU32(stored, 6), JcChecksum(c.contents.data(), (uint32_t)c.contents.size()));
                    // The checksum at byte 6 covers the original contents and must not be zero.
                    EXPECT_NE(GetU32(stored, 6), 0u);
                    // The first byte tags the block kind: in the LZMA format only text.txt, the
                    // one case expected to shrink, is an 'L' block, and noise, exact and four fall
                    // back to 'J' blocks.
                    EXPECT_EQ(stored[0], lzma && c.largestRatio < 1 ? 'L' : 'J');
                    EXPECT_EQ(Unpacked(stored, entry->size), c.contents);
                    break;
            }
        }
    }
}

// In the LZMA format the folders come first, then the programs, then the other files by extension
// and name, so that alike files share a block: blocks of at most the dictionary's size, the
// programs' through the x86 filter. Many small alike files take far less room than in blocks of
// their own, and everything extracts as it was. The JC format keeps the order it is given.
TEST(PackWriter, SolidGroupsKeepAlikeFilesTogether) {
    ScratchDir scratch;
    const fs::path product = scratch.path() / "product";
    // Page numbers run from 10 to 39 so that name order matches numeric order, and sizes differ by
    // 97 bytes so no two pages are identical.
    for (int i = 0; i < 30; ++i) WriteBytes(product / "docs" / ("page" + std::to_string(10 + i) + ".htm"), SampleText(2000 + 97 * i));
    for (int i = 0; i < 5; ++i) WriteBytes(product / "docs" / ("notes" + std::to_string(i) + ".txt"), SampleText(900 + i));
    std::vector<uint8_t> program = SampleText(5000);
    // The 'MZ' start makes these contents look like a program.
    program[0] = 'M';
    program[1] = 'Z';
    WriteBytes(product / "bin" / "tool.exe", program);
    WriteBytes(product / "bin" / "lib.dll", program);
    // Larger than the largest dictionary, so this file cannot fit inside one group's limit.
    WriteBytes(product / "a" / "big.dat", SampleText(kLzmaLargestDictionary + 1000));
    WriteBytes(product / "readme", SampleText(700));
    WriteBytes(product / "empty.txt", {});
    for (PackFormat format : {PackFormat::Lzma, PackFormat::Jc}) {
        const bool lzma = format == PackFormat::Lzma;
        SCOPED_TRACE(lzma ? "LZMA" : "JC");
        // The large file only matters to groups, and the JC encoder takes its time over it.
        if (!lzma) fs::remove(product / "a" / "big.dat");
        const std::vector<PackSource> sources = Sources(product);
        std::vector<uint8_t> package;
        PackStats stats;
        std::string error;
        ASSERT_TRUE(WritePackage(sources, 0, 1, package, stats, error, format)) << error;
        WriteBytes(scratch.path() / "p.pck", package);
        PackArchive archive;
        ASSERT_EQ(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()), PackStatus::Ok);
        ASSERT_EQ(PackVerify(archive), PackStatus::Ok);
        std::vector<std::string> names;
        for (const PackEntry& entry : archive.entries) names.push_back(entry.name.c_str());
        if (!lzma) {
            std::vector<std::string> given;
            for (const PackSource& source : sources) given.push_back(source.name);
            EXPECT_EQ(names, given);
        } else {
            // 43 entries are the 3 folders, 30 pages, 5 notes, 2 programs, big.dat, readme and
            // empty.txt; readme, with no extension, sorts before .dat, pages start at index 7 so
            // page39 lands at 36, and then the .txt files follow by full name, "docs\notes..."
            // before "empty.txt".
            ASSERT_EQ(names.size(), 43u);
            EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 8),
                      (std::vector<std::string>{"a\\", "bin\\", "docs\\", "bin\\lib.dll", "bin\\tool.exe", "readme",
                                                "a\\big.dat", "docs\\page10.htm"}));
            EXPECT_EQ(names[36], "docs\\page39.htm");
            EXPECT_EQ(names[37], "docs\\notes0.txt");
            EXPECT_EQ(names[42], "empty.txt");
        }
        uint64_t pagesStored = 0, pagesAlone = 0;
        for (const PackEntry& entry : archive.entries) {
            SCOPED_TRACE(entry.name.c_str());
            // A block may not exceed the largest dictionary, except for an entry alone in its
            // block such as big.dat, which may be as large as itself.
            EXPECT_LE(entry.blockSize, kLzmaLargestDictionary + (entry.blockSize == entry.size ? entry.size : 0));
            const std::string name = entry.name.c_str();
            const std::vector<uint8_t> stored(package.begin() + entry.dataOffset,
                                              package.begin() + entry.dataOffset + entry.storedSize);
            // A block larger than the entry means the entry shares a group, which only the LZMA
            // format does; the group's header then holds 'L', the block size at offset 2 and the
            // filter at offset 10, the x86 filter being used for .exe and .dll files.
            if (entry.blockSize > entry.size) {
                EXPECT_TRUE(lzma);
                ASSERT_GE(stored.size(), kLzmaHeaderSize);
                EXPECT_EQ(stored[0], 'L');
                EXPECT_EQ(GetU32(stored, 2), entry.blockSize);
                EXPECT_EQ(stored[10], name.find(".exe") != std::string::npos || name.find(".dll") != std::string::npos
                                          ? kLzmaX86Filter
                                          : kLzmaNoFilter);
            }
            if (name.find(".htm") == std::string::npos) continue;
            pagesStored += entry.storedSize;
            // substr(5) drops the "docs\" prefix to reread the page from disk.
            const std::vector<uint8_t> page = ReadBytes(product / "docs" / name.substr(5));
            // Each page is compressed on its own at the same level 1 for comparison with the
            // grouped storage.
            pagesAlone += LzmaCompress(page.data(), (uint32_t)page.size(), 1, false).size();
        }
        if (lzma) {
            // Grouped pages must take less than a quarter of the room they take alone.
            EXPECT_LT(pagesStored * 4, pagesAlone);
        }
        const fs::path restored = scratch.path() / (lzma ? "lzma" : "jc");
        ASSERT_EQ(PackExtractAll(archive, restored.string().c_str(), ""), PackStatus::Ok);
        for (const PackSource& source : sources) {
            if (source.isDirectory) continue;
            std::string name = source.name;
            std::replace(name.begin(), name.end(), '\\', (char)fs::path::preferred_separator);
            EXPECT_EQ(ReadBytes(restored / name), ReadBytes(source.path)) << name;
        }
    }
}

TEST(PackWriter, MissingSourceIsAnError) {
    std::vector<PackSource> sources;
    std::string error;
    // A folder that does not exist makes collection fail with a message.
    EXPECT_FALSE(CollectPackSources("/no/such/folder", sources, error));
    EXPECT_FALSE(error.empty());
}

// The package of several threads is the one of a single thread, byte for byte, also when entries
// finished early wait for a large one before them (a read-ahead smaller than the files), and the
// progress reaches every byte with reports from inside the large entries.
TEST(PackWriter, ThreadsMakeTheSamePackageAsOneThread) {
    ScratchDir scratch;
    const fs::path product = scratch.path() / "product";
    // The large file is 1.2 MB of text followed by 300000 noise bytes, 1.5 MB in total, well above
    // the smaller read-ahead of 100000.
    std::vector<uint8_t> large = SampleText(1200000);
    const std::vector<uint8_t> noise = RandomBytes(300000, 31);
    large.insert(large.end(), noise.begin(), noise.end());
    WriteBytes(product / "a-large.bin", large);
    WriteBytes(product / "b-noise.bin", RandomBytes(300000, 32));
    for (int i = 0; i < 12; ++i) WriteBytes(product / "docs" / ("page" + std::to_string(i) + ".txt"), SampleText(3000 + 4000 * i));
    WriteBytes(product / "docs" / "one.dll", {0x4D});
    fs::create_directories(product / "empty");
    const std::vector<PackSource> sources = Sources(product);
    uint64_t total = 0;
    // Folders add nothing, so total is the byte count the final progress report must reach.
    for (const PackSource& source : sources) total += source.isDirectory ? 0 : fs::file_size(source.path);

    std::vector<uint8_t> single;
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        for (uint64_t readAhead : {uint64_t(64) << 20, uint64_t(100000)}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, read-ahead " + std::to_string(readAhead));
            PackOptions options;
            options.level = 5;
            options.threads = threads;
            options.readAhead = readAhead;
            std::vector<uint64_t> reports;
            options.progress = [&reports](const PackStats& stats) { reports.push_back(stats.encoded); };
            // The vector starts with 777 bytes of 0xCC, matching the host size passed to
            // WritePackage, so every run's full output can be compared.
            std::vector<uint8_t> package(777, 0xCC);
            const PackSink append = [&package](const uint8_t* bytes, size_t size) {
                package.insert(package.end(), bytes, bytes + size);
                // Returning true accepts the bytes; a false return makes the writer fail, as the
                // last test shows.
                return true;
            };
            PackStats stats;
            std::string error;
            ASSERT_TRUE(WritePackage(sources, 777, options, append, stats, error)) << error;
            EXPECT_EQ(stats.size, total);
            // 15 files are a-large.bin, b-noise.bin, the 12 pages and one.dll; the docs and empty
            // folders are not counted.
            EXPECT_EQ(stats.files, 15u);
            ASSERT_FALSE(reports.empty());
            // Reports must never go back and must end at the total of all file bytes.
            EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
            EXPECT_EQ(reports.back(), total);
            // The large entry comes first: on one thread, some report falls inside it.
            if (threads == 1) {
                EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                                        [&](uint64_t encoded) { return encoded > 0 && encoded < large.size(); }));
            }
            // The first run, one thread with a 64 MiB read-ahead, becomes the reference and is
            // checked once by the reader; every later run must equal it byte for byte.
            if (single.empty()) {
                single = package;
                WriteBytes(scratch.path() / "p.pck", package);
                PackArchive archive;
                ASSERT_EQ(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()), PackStatus::Ok);
                ASSERT_EQ(PackVerify(archive), PackStatus::Ok);
            }
            EXPECT_TRUE(package == single) << "the package differs from the one of a single thread";
        }
    }
}

// A file that cannot be read stops every thread with its name; nothing after it is written.
TEST(PackWriter, UnreadableFileStopsAllThreads) {
    ScratchDir scratch;
    const fs::path product = scratch.path() / "product";
    for (int i = 0; i < 20; ++i) WriteBytes(product / ("f" + std::to_string(100 + i) + ".txt"), SampleText(20000));
    std::vector<PackSource> sources = Sources(product);
    // One source is pointed at a path that was never written, so reading it fails.
    sources[7].path = (scratch.path() / "gone.txt").string();
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        PackOptions options;
        options.threads = threads;
        options.level = 1;
        PackStats stats;
        std::string error;
        // The sink accepts everything, so the only failure left is the unreadable source.
        EXPECT_FALSE(WritePackage(sources, 0, options, [](const uint8_t*, size_t) { return true; }, stats, error));
        EXPECT_NE(error.find("gone.txt"), std::string::npos) << error;
        // Of the sources in front of the broken one, at most seven can be counted as files before
        // the work stops.
        EXPECT_LE(stats.files, 7u);
    }
}

// A sink that refuses the bytes ends the work with an error.
TEST(PackWriter, RefusedWriteIsAnError) {
    ScratchDir scratch;
    MakeTree(scratch.path() / "product");
    const std::vector<PackSource> sources = Sources(scratch.path() / "product");
    PackOptions options;
    options.threads = 2;
    PackStats stats;
    std::string error;
    // The sink rejects every write, so the first output already fails.
    EXPECT_FALSE(WritePackage(sources, 0, options, [](const uint8_t*, size_t) { return false; }, stats, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
