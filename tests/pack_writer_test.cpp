#include <gtest/gtest.h>

#include <iterator>

#include "jc_compress.h"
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
    WriteBytes(root / "bin" / "lib" / "tiny.dll", {0x4D, 0x5A});
    WriteBytes(root / "empty.dat", {});
    fs::create_directories(root / "logs");
}

// The bytes of a block, which must decode whole.
std::vector<uint8_t> Unpacked(const std::vector<uint8_t>& block, uint32_t size) {
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(JcDecompress(block.data(), (uint32_t)block.size(), bytes.data(), size), size);
    return bytes;
}

std::vector<PackSource> Sources(const fs::path& root) {
    std::vector<PackSource> sources;
    std::string error;
    EXPECT_TRUE(CollectPackSources(root.string(), sources, error)) << error;
    return sources;
}

TEST(PackWriter, CreateThenExtractGivesIdenticalFilesAndTimes) {
    ScratchDir scratch;
    fs::path product = scratch.path() / "product", restored = scratch.path() / "restored";
    MakeTree(product);
    std::vector<PackSource> sources = Sources(product);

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
        EXPECT_STREQ(archive.entries[0].name.c_str(), "bin\\");  // folders come before what they hold
        uint64_t dataOffset = hostSize;
        for (const PackEntry& entry : archive.entries) {
            EXPECT_EQ(entry.dataOffset, dataOffset) << entry.name.c_str();
            dataOffset += entry.storedSize;
        }
        ASSERT_EQ(PackVerify(archive), PackStatus::Ok);
        ASSERT_EQ(PackExtractAll(archive, restored.string().c_str(), ""), PackStatus::Ok);

        EXPECT_EQ(stats.files, 4u);
        for (const PackSource& source : sources) {
            std::string name = source.name;
            std::replace(name.begin(), name.end(), '\\', (char)fs::path::preferred_separator);
            fs::path copy = restored / name;
            if (source.isDirectory) {
                EXPECT_TRUE(fs::is_directory(copy)) << name;
                continue;
            }
            EXPECT_EQ(ReadBytes(copy), ReadBytes(source.path)) << name;
            Vec<DirectoryItem> items;
            ListDirectory(copy.parent_path().string().c_str(), items);
            for (const DirectoryItem& item : items) {
                if (copy.filename().string() == item.name.c_str()) {
                    EXPECT_EQ(item.times.lastWrite, source.lastWrite) << name;
                }
            }
        }
        fs::remove_all(restored);
    }
}

// Bytes whose block at level 9 is exactly as long as they are: text that compresses, then noise.
std::vector<uint8_t> AsLongAsItsBlock() {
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
TEST(PackWriter, EveryEntryOfFourBytesOrMoreIsAChecksummedBlock) {
    ScratchDir scratch;
    const fs::path product = scratch.path() / "product";
    const std::vector<uint8_t> exact = AsLongAsItsBlock();
    ASSERT_FALSE(exact.empty());
    enum Form { kEmpty, kRaw, kBlock };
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
    for (PackSource& source : sources) source.storeRaw = source.name == "nested.pck";
    std::vector<uint8_t> package;
    PackStats stats;
    std::string error;
    ASSERT_TRUE(WritePackage(sources, 0, 9, package, stats, error)) << error;
    WriteBytes(scratch.path() / "p.pck", package);
    PackArchive archive;
    ASSERT_EQ(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()), PackStatus::Ok);
    ASSERT_EQ(PackVerify(archive), PackStatus::Ok);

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
        EXPECT_LE(entry->storedSize, c.contents.size() * c.largestRatio);
        switch (c.form) {
            case kEmpty:
                EXPECT_EQ(entry->storedSize, 0u);
                break;
            case kRaw:
                EXPECT_EQ(stored, c.contents);
                break;
            case kBlock:
                EXPECT_NE(entry->storedSize, entry->size);
                EXPECT_EQ(GetU32(stored, 6), JcChecksum(c.contents.data(), (uint32_t)c.contents.size()));
                EXPECT_NE(GetU32(stored, 6), 0u);
                EXPECT_EQ(Unpacked(stored, entry->size), c.contents);
                break;
        }
    }
}

TEST(PackWriter, MissingSourceIsAnError) {
    std::vector<PackSource> sources;
    std::string error;
    EXPECT_FALSE(CollectPackSources("/no/such/folder", sources, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
