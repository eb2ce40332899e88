#include <gtest/gtest.h>

#include "package/pack_reader.h"
#include "pack_writer.h"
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
        ASSERT_TRUE(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()));
        ASSERT_EQ(archive.entries.size(), sources.size());
        ASSERT_TRUE(PackExtractAll(archive, restored.string().c_str(), ""));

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

TEST(PackWriter, CompressesWhatShrinksAndStoresTheRestRaw) {
    ScratchDir scratch;
    MakeTree(scratch.path() / "product");
    std::vector<PackSource> sources = Sources(scratch.path() / "product");
    std::vector<uint8_t> package;
    PackStats stats;
    std::string error;
    ASSERT_TRUE(WritePackage(sources, 0, 9, package, stats, error));
    WriteBytes(scratch.path() / "p.pck", package);
    PackArchive archive;
    ASSERT_TRUE(PackOpen(archive, (scratch.path() / "p.pck").string().c_str()));
    uint64_t dataOffset = 0;
    for (const PackEntry& entry : archive.entries) {
        std::string name = entry.name.c_str();
        EXPECT_EQ(entry.dataOffset, dataOffset) << name;
        dataOffset += entry.storedSize;
        bool compressible = name == "readme.txt";
        bool incompressible = name == "bin\\noise.bin" || name == "bin\\lib\\tiny.dll";
        bool empty = name == "empty.dat" || entry.kind == kPackDirectory;
        if (compressible) {
            EXPECT_LT(entry.storedSize, entry.size / 3);
        } else if (incompressible) {
            EXPECT_EQ(entry.storedSize, entry.size) << name;
        } else {
            EXPECT_TRUE(empty) << name;
            EXPECT_EQ(entry.storedSize, 0u) << name;
        }
    }
    EXPECT_STREQ(archive.entries[0].name.c_str(), "bin\\");  // folders come before what they hold
}

TEST(PackWriter, MissingSourceIsAnError) {
    std::vector<PackSource> sources;
    std::string error;
    EXPECT_FALSE(CollectPackSources("/no/such/folder", sources, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
