#include <gtest/gtest.h>

#include <algorithm>

#include "package/pack_reader.h"
#include "package_builder.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

uint64_t LastWriteOf(const fs::path& path) {
    Vec<DirectoryItem> items;
    ListDirectory(path.parent_path().string().c_str(), items);
    for (const DirectoryItem& item : items)
        if (path.filename().string() == item.name.c_str()) return item.times.lastWrite;
    return 0;
}

class PackReaderTest : public ::testing::Test {
protected:
    // Writes the package into the scratch folder and extracts it into `out`.
    bool Extract(const std::vector<uint8_t>& package, const std::string& exclusions = "") {
        WriteBytes(packagePath(), package);
        PackOpen(archive, packagePath().string().c_str());
        bool result = PackExtractAll(archive, out().string().c_str(), exclusions.c_str());
        return result;
    }
    fs::path packagePath() const { return scratch.path() / "package.pck"; }
    fs::path out() const { return scratch.path() / "out"; }

    ScratchDir scratch;
    PackArchive archive;
};

TEST_F(PackReaderTest, RawAndCompressedIndexAndEntriesGiveTheSameFiles) {
    std::vector<uint8_t> text = SampleText(20000), noise = RandomBytes(3000, 1);
    for (bool compressIndex : {false, true}) {
        std::vector<Item> items = {FileItem("readme.txt", text, true), FileItem("bin\\noise.dat", noise),
                                   FileItem("bin\\deeper\\text.txt", text, false)};
        for (int i = 0; i < 40; ++i) items.push_back(FileItem("docs\\page" + std::to_string(i) + ".htm", Bytes("<p>")));
        ASSERT_TRUE(Extract(BuildPackage(items, compressIndex)));
        EXPECT_EQ(archive.entries.size(), items.size());
        EXPECT_EQ(archive.totalSize, 2 * text.size() + noise.size() + 40 * 3);
        EXPECT_EQ(ReadBytes(out() / "readme.txt"), text);
        EXPECT_EQ(ReadBytes(out() / "bin" / "noise.dat"), noise);
        EXPECT_EQ(ReadBytes(out() / "bin" / "deeper" / "text.txt"), text);
        EXPECT_EQ(ReadText(out() / "docs" / "page39.htm"), "<p>");
        fs::remove_all(out());
    }
}

TEST_F(PackReaderTest, AppendedPackageIsFoundFromItsTrailer) {
    std::vector<uint8_t> host = RandomBytes(5000, 2);
    ASSERT_TRUE(Extract(BuildPackage({FileItem("a.txt", Bytes("first")), FileItem("b.txt", Bytes("second"))}, true, host)));
    EXPECT_EQ(archive.dataStart, host.size());
    EXPECT_EQ(ReadText(out() / "a.txt"), "first");
    EXPECT_EQ(ReadText(out() / "b.txt"), "second");
}

TEST_F(PackReaderTest, DirectoryEntriesAndEmptyFiles) {
    Item docs, bare;
    docs.name = "docs\\";
    docs.kind = kPackDirectory;
    bare.name = "bare";  // no trailing backslash: only the destination itself is ensured
    bare.kind = kPackDirectory;
    Item odd = FileItem("odd.bin", Bytes("xyz"));
    odd.kind = 7;  // unknown kinds are passed over and consume no data
    Item empty = FileItem("sub\\empty.txt", {});
    ASSERT_TRUE(Extract(BuildPackage({docs, bare, odd, empty, FileItem("after.txt", Bytes("after"))}, false)));
    EXPECT_TRUE(fs::is_directory(out() / "docs"));
    EXPECT_FALSE(fs::exists(out() / "bare"));
    EXPECT_FALSE(fs::exists(out() / "odd.bin"));
    ASSERT_TRUE(fs::is_regular_file(out() / "sub" / "empty.txt"));
    EXPECT_EQ(fs::file_size(out() / "sub" / "empty.txt"), 0u);
    EXPECT_EQ(LastWriteOf(out() / "sub" / "empty.txt"), empty.lastWrite);
    // Neither the unknown kind nor the empty file took bytes from the entry data: the
    // bytes that the test put behind the unknown kind are read as the next file's.
    EXPECT_EQ(ReadText(out() / "after.txt"), "xyzaf");
}

TEST_F(PackReaderTest, FileTimesAreRestoredAfterWriting) {
    Item item = FileItem("dated.txt", SampleText(10000), true);
    item.lastWrite = 0x01D5A1B2C3D4E5F0ull - 0x01D5A1B2C3D4E5F0ull % 10000000;  // whole seconds survive any file system
    ASSERT_TRUE(Extract(BuildPackage({item}, false)));
    EXPECT_EQ(LastWriteOf(out() / "dated.txt"), item.lastWrite);
    // The creation time is set too, but neither POSIX nor Wine on a Linux file system keeps one.
}

TEST_F(PackReaderTest, ReadOnlyTargetIsOverwritten) {
    WriteText(out() / "locked.txt", "old contents");
    fs::permissions(out() / "locked.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#ifdef _WIN32
    SetFileAttributesA((out() / "locked.txt").string().c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
#endif
    ASSERT_TRUE(Extract(BuildPackage({FileItem("locked.txt", Bytes("new"))}, false)));
    EXPECT_EQ(ReadText(out() / "locked.txt"), "new");
}

#ifdef _WIN32
int retries;
void CountRetry(void* context) { ++*(int*)context; }

TEST_F(PackReaderTest, FileHeldOpenGetsTheAdministratorRetryAndStaysAsItWas) {
    WriteText(out() / "busy.dll", "in use");
    HANDLE held = CreateFileA((out() / "busy.dll").string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    retries = 0;
    archive.adminRetry = CountRetry;
    archive.context = &retries;
    EXPECT_TRUE(Extract(BuildPackage({FileItem("busy.dll", Bytes("new")), FileItem("free.txt", Bytes("free"))}, false)));
    CloseHandle(held);
    EXPECT_EQ(retries, 1);  // only the file that failed asked for it
    EXPECT_EQ(ReadText(out() / "busy.dll"), "in use");
    EXPECT_EQ(ReadText(out() / "free.txt"), "free");
}
#endif

TEST_F(PackReaderTest, ExclusionListHoldsBackExistingFiles) {
    struct Case {
        const char* exclusions;
        const char* name;
        bool exists;
        bool keptOld;
    } cases[] = {
        {"ini|", "app.ini", true, true},
        {"ini|", "app.ini", false, false},   // a missing file is written normally
        {"ini|", "app.INI", true, false},    // extensions match case-sensitively
        {"ini", "app.ini", true, true},      // a single extension needs no "|"
        {"ini|dat", "app.dat", true, false}, // one "|": only ini is examined
        {"ini|dat|", "app.dat", true, true},
        {"ini|", "data.ini\\readme", true, false},  // the last dot lies in a folder name
        {"ini|", "noextension", true, false},
        {"", "app.ini", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exclusions) + " " + c.name);
        fs::remove_all(out());
        std::string nativeName = c.name;
        std::replace(nativeName.begin(), nativeName.end(), '\\', (char)fs::path::preferred_separator);
        if (c.exists) WriteText(out() / nativeName, "old");
        bool result = Extract(BuildPackage({FileItem(c.name, Bytes("new"), false), FileItem("next.txt", Bytes("next"))}, false),
                              c.exclusions);
        EXPECT_EQ(result, !c.keptOld);
        EXPECT_EQ(ReadText(out() / nativeName), c.keptOld ? "old" : "new");
        // The held-back entry's bytes were skipped, so the next entry reads from the right place.
        EXPECT_EQ(ReadText(out() / "next.txt"), "next");
    }
}

TEST_F(PackReaderTest, HostileNamesAreNeverWritten) {
    const char* names[] = {"..\\escape.txt", "sub\\..\\..\\escape.txt", "..", "...\\escape.txt", ". .\\escape.txt",
                           "\\escape.txt", "/escape.txt", "C:\\escape.txt", "c:escape.txt", "file.txt:stream",
                           "sub/../../escape.txt", ""};
    fs::path inner = scratch.path() / "a" / "b";
    std::vector<Item> items;
    for (const char* name : names) items.push_back(FileItem(name, Bytes("bad")));
    items.push_back(FileItem("good.txt", Bytes("good")));
    WriteBytes(packagePath(), BuildPackage(items, false));
    PackOpen(archive, packagePath().string().c_str());
    EXPECT_TRUE(PackExtractAll(archive, inner.string().c_str(), ""));
    EXPECT_EQ(ReadText(inner / "good.txt"), "good");
    size_t written = 0;
    for (auto& entry : fs::recursive_directory_iterator(scratch.path()))
        written += entry.is_regular_file() && entry.path() != packagePath();
    EXPECT_EQ(written, 1u);
}

TEST(PackNames, SafeNames) {
    for (const char* name : {"a.txt", "sub\\a.txt", ".\\a.txt", "sub\\.hidden", "a..b\\c", "docs\\", "x y\\z"})
        EXPECT_TRUE(IsSafeEntryName(name)) << name;
    for (const char* name : {"..", "..\\a", "a\\..", "a\\..\\..\\b", "...", ".. ", "\\a", "/a", "C:\\a", "a:b", ""})
        EXPECT_FALSE(IsSafeEntryName(name)) << name;
}

TEST_F(PackReaderTest, OpenRefusesWhatIsNoPackage) {
    fs::create_directories(scratch.path() / "folder");
    WriteText(scratch.path() / "empty", "");
    WriteText(scratch.path() / "foreign", "this is just a text file without a trailer");
    for (const char* name : {"missing", "folder", "empty", "foreign"}) {
        EXPECT_FALSE(PackOpen(archive, (scratch.path() / name).string().c_str())) << name;
        EXPECT_TRUE(archive.entries.empty());
        EXPECT_TRUE(PackExtractAll(archive, out().string().c_str(), ""));
    }
    EXPECT_FALSE(fs::exists(out() / "x"));
}

TEST_F(PackReaderTest, IndexThatRunsPastItsEndKeepsTheWholeRecords) {
    std::vector<uint8_t> package = BuildPackage({FileItem("one.txt", Bytes("1")), FileItem("two.txt", Bytes("2"))}, false);
    // Claim a thousand entries: only the two whole records are read.
    size_t indexAt = package.size() - kPackTrailerSize - (package[package.size() - 12] | package[package.size() - 11] << 8);
    package[indexAt] = 0xE8;
    package[indexAt + 1] = 0x03;
    ASSERT_TRUE(Extract(package));
    EXPECT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(ReadText(out() / "two.txt"), "2");
}

TEST_F(PackReaderTest, TruncatedAndDamagedPackagesNeverCrash) {
    std::vector<uint8_t> text = SampleText(3000);
    std::vector<uint8_t> whole = BuildPackage({FileItem("t.txt", text, true), FileItem("r.bin", RandomBytes(500, 3))}, true);
    // Every cut through the index and trailer, and a sample of cuts through the entry data.
    size_t indexRegion = whole.size() > 300 ? whole.size() - 300 : 0;
    for (size_t length = 0; length < whole.size(); length += length < indexRegion ? 17 : 1) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
        Extract(cut);
        // Cutting the front away keeps the trailer but moves everything it points at.
        Extract(std::vector<uint8_t>(whole.begin() + length, whole.end()));
        fs::remove_all(out());
    }
    for (size_t at = 0; at < whole.size(); at += 7) {
        std::vector<uint8_t> damaged = whole;
        damaged[at] ^= 0x5A;
        Extract(damaged);
        fs::remove_all(out());
    }
    // A package that ends inside an entry's data: that entry is not written from unread bytes.
    std::vector<uint8_t> short_ = BuildPackage({FileItem("t.txt", text)}, false);
    short_.erase(short_.begin() + 100, short_.begin() + 3000);
    Extract(short_);
    EXPECT_FALSE(fs::exists(out() / "t.txt"));
}

void NoteProgress(void* names, const PackEntry& entry) {
    ((std::vector<std::string>*)names)->push_back(entry.name.c_str());
}

TEST_F(PackReaderTest, ProgressFollowsEveryWrittenFile) {
    WriteText(out() / "keep.ini", "old");
    WriteBytes(packagePath(), BuildPackage({FileItem("a.txt", Bytes("a")), FileItem("empty.txt", {}),
                                            FileItem("keep.ini", Bytes("new")), FileItem("sub\\b.txt", Bytes("b"))},
                                           false));
    std::vector<std::string> progressNames;
    archive.progress = NoteProgress;
    archive.context = &progressNames;
    PackOpen(archive, packagePath().string().c_str());
    EXPECT_FALSE(PackExtractAll(archive, out().string().c_str(), "ini|"));
    // Neither the empty file nor the held-back one reports progress.
    EXPECT_EQ(progressNames, (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
}

}  // namespace
