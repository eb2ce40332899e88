#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "jc_compress.h"
#include "lzma_compress.h"
#include "package/jc_decompress.h"
#include "package/pack_reader.h"
#include "package_builder.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using Package = std::vector<uint8_t>;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

uint64_t LastWriteOf(const fs::path& path) {
    Vec<DirectoryItem> items;
    ListDirectory(path.parent_path().string().c_str(), items);
    for (const DirectoryItem& item : items)
        if (path.filename().string() == item.name.c_str()) return item.times.lastWrite;
    return 0;
}

// The regular files below `root`, other than `except`.
std::vector<fs::path> FilesBelow(const fs::path& root, const fs::path& except) {
    std::vector<fs::path> files;
    for (auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file() && item.path() != except) files.push_back(item.path());
    return files;
}

Item Compressed(const std::string& name, const std::vector<uint8_t>& contents) {
    return FileItem(name, contents, true);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class PackReaderTest : public ::testing::Test {
protected:
    // Writes the package into the scratch folder and opens it.
    PackStatus Open(const Package& package) {
        WriteBytes(packagePath(), package);
        return PackOpen(archive, packageText().c_str());
    }
    // Opens the package and extracts it into `out`; a package that does not open is not extracted.
    PackStatus Extract(const Package& package, const std::string& exclusions = "") {
        PackStatus opened = Open(package);
        if (opened != PackStatus::Ok) return opened;
        return PackExtractAll(archive, out().string().c_str(), exclusions.c_str());
    }
    fs::path packagePath() const { return scratch.path() / "package.pck"; }
    std::string packageText() const { return packagePath().string(); }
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
        ASSERT_EQ(Extract(BuildPackage(items, compressIndex)), PackStatus::Ok);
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
    const std::vector<Item> items = {FileItem("a.txt", Bytes("first")), FileItem("b.txt", Bytes("second"))};
    ASSERT_EQ(Extract(BuildPackage(items, true, host)), PackStatus::Ok);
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
    odd.kind = 7;  // unknown kinds are passed over and have no entry data, whatever sizes they claim
    odd.withoutData = true;
    Item empty = FileItem("sub\\empty.txt", {});
    ASSERT_EQ(Extract(BuildPackage({docs, bare, odd, empty, FileItem("after.txt", Bytes("after"))}, false)),
              PackStatus::Ok);
    EXPECT_TRUE(fs::is_directory(out() / "docs"));
    EXPECT_FALSE(fs::exists(out() / "bare"));
    EXPECT_FALSE(fs::exists(out() / "odd.bin"));
    ASSERT_TRUE(fs::is_regular_file(out() / "sub" / "empty.txt"));
    EXPECT_EQ(fs::file_size(out() / "sub" / "empty.txt"), 0u);
    EXPECT_EQ(LastWriteOf(out() / "sub" / "empty.txt"), empty.lastWrite);
    // Neither the unknown kind nor the empty file took bytes from the entry data.
    EXPECT_EQ(ReadText(out() / "after.txt"), "after");
}

TEST_F(PackReaderTest, FileTimesAreRestoredAfterWriting) {
    Item item = FileItem("dated.txt", SampleText(10000), true);
    item.lastWrite = 0x01D5A1B2C3D4E5F0ull - 0x01D5A1B2C3D4E5F0ull % 10000000;  // whole seconds survive any file system
    ASSERT_EQ(Extract(BuildPackage({item}, false)), PackStatus::Ok);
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
    ASSERT_EQ(Extract(BuildPackage({FileItem("locked.txt", Bytes("new"))}, false)), PackStatus::Ok);
    EXPECT_EQ(ReadText(out() / "locked.txt"), "new");
}

bool StopAtOnce(void*, const PackEntry&) { return false; }

// Staged, every file goes beside its destination, which stays as it was until the setup puts the
// staged file in its place; the extraction stops at the first file that fails.
TEST_F(PackReaderTest, StagingWritesBesideAndStopsAtTheFirstFailure) {
    const struct Case {
        const char* what;
        bool folderInPlace;  // a folder where the first file goes
        bool stopAtProgress;
        PackStatus expected;
        std::vector<std::string> staged;
    } cases[] = {
        {"all staged", false, false, PackStatus::Ok, {"busy.dll", "sub\\free.txt"}},
        {"a folder in the place of a file", true, false, PackStatus::NotWritten, {}},
        {"stopped after the first file", false, true, PackStatus::NotWritten, {"busy.dll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out());
        const fs::path busy = out() / "busy.dll";
        if (c.folderInPlace)
            fs::create_directories(busy);
        else
            WriteText(busy, "old");
        archive = PackArchive();
        archive.stagingSuffix = ".qbnew";
        archive.progress = c.stopAtProgress ? StopAtOnce : nullptr;
        const std::vector<Item> items = {FileItem("busy.dll", Bytes("new")), FileItem("sub\\free.txt", Bytes("free"))};
        EXPECT_EQ(Extract(BuildPackage(items, false)), c.expected);
        std::vector<std::string> staged, expected;
        for (const Str& path : archive.staged) staged.push_back(path.c_str());
        for (const std::string& name : c.staged) expected.push_back(out().string() + "\\" + name);
        EXPECT_EQ(staged, expected);
        if (!c.folderInPlace) {
            EXPECT_EQ(ReadText(busy), "old");
            EXPECT_EQ(ReadText(out() / "busy.dll.qbnew"), "new");
        }
        EXPECT_EQ(fs::exists(out() / "sub" / "free.txt.qbnew"), c.staged.size() == 2);
        EXPECT_FALSE(fs::exists(out() / "sub" / "free.txt"));
        if (c.folderInPlace) {
            EXPECT_EQ(std::string(archive.problem.c_str()), out().string() + "\\busy.dll");
        }
    }
}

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
        PackStatus result =
            Extract(BuildPackage({FileItem(c.name, Bytes("new"), false), FileItem("next.txt", Bytes("next"))}, false),
                    c.exclusions);
        EXPECT_EQ(result, c.keptOld ? PackStatus::HeldBack : PackStatus::Ok);
        EXPECT_EQ(ReadText(out() / nativeName), c.keptOld ? "old" : "new");
        // The held-back entry's bytes were skipped, so the next entry reads from the right place.
        EXPECT_EQ(ReadText(out() / "next.txt"), "next");
    }
}

TEST_F(PackReaderTest, HostileNamesAreDamageAndNeverWritten) {
    const char* names[] = {"..\\escape.txt", "sub\\..\\..\\escape.txt", "..", "...\\escape.txt", ". .\\escape.txt",
                           "\\escape.txt", "/escape.txt", "C:\\escape.txt", "c:escape.txt", "file.txt:stream",
                           "sub/../../escape.txt", ""};
    fs::path inner = scratch.path() / "a" / "b";
    std::vector<Item> items;
    for (const char* name : names) items.push_back(FileItem(name, Bytes("bad")));
    items.push_back(FileItem("good.txt", Bytes("good")));
    EXPECT_EQ(Open(BuildPackage(items, false)), PackStatus::Damaged);
    EXPECT_STREQ(archive.problem.c_str(), names[0]);
    // Even a caller that goes on regardless writes nothing outside the destination.
    EXPECT_EQ(PackExtractAll(archive, inner.string().c_str(), ""), PackStatus::Damaged);
    EXPECT_EQ(ReadText(inner / "good.txt"), "good");
    EXPECT_EQ(FilesBelow(scratch.path(), packagePath()).size(), 1u);
}

Item FolderItem(const std::string& name) {
    Item folder;
    folder.name = name;
    folder.kind = kPackDirectory;
    return folder;
}

TEST_F(PackReaderTest, NamesThatWindowsTakesForOneAreDamage) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        const char* problem;  // "" when the package is sound
    } const cases[] = {
        {"two files equal but for letter case",
         {FileItem("docs\\Readme.txt", Bytes("one")), FileItem("other.txt", Bytes("x")), FileItem("DOCS\\README.TXT", Bytes("two"))},
         "DOCS\\README.TXT"},
        {"a file and a folder of one name", {FolderItem("Notes\\"), FileItem("notes", Bytes("x"))}, "notes"},
        {"a folder twice, which is one folder", {FolderItem("data"), FolderItem("Data\\"), FileItem("data\\a.txt", Bytes("a"))}, ""},
        {"names outside ASCII", {FileItem("\xE9t\xE9.txt", Bytes("a")), FileItem("\xC9T\xC9.TXT", Bytes("b"))}, "\xC9T\xC9.TXT"},
        {"names that differ but in letter case", {FileItem("a.txt", Bytes("a")), FileItem("a.txt.bak", Bytes("b")),
                                                  FileItem("b.txt", Bytes("b"))}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(BuildPackage(c.items, false)), *c.problem ? PackStatus::Damaged : PackStatus::Ok);
        EXPECT_STREQ(archive.problem.c_str(), c.problem);
    }
}

TEST(PackNames, WindowsHoldsTheNameOrItsFaultIsNamed) {
    const std::string longest(kLongestNameComponent, 'n');
    const struct {
        std::string name;
        NameFault fault;
    } cases[] = {
        {"a.txt", NameFault::None},
        {"sub\\.hidden", NameFault::None},
        {"a..b\\c", NameFault::None},
        {"docs\\", NameFault::None},
        {"x y\\z", NameFault::None},
        {"sub//a.txt", NameFault::None},
        {"caf\xE9.txt", NameFault::None},  // a letter of the code page
        // Near the device names without being one.
        {"CONSOLE.txt", NameFault::None},
        {"COM10", NameFault::None},
        {"COM0.txt", NameFault::None},
        {"LPT.txt", NameFault::None},
        {"aux_notes.txt", NameFault::None},
        {"docs\\nul-result.log", NameFault::None},
        {"CONIN", NameFault::None},
        {longest, NameFault::None},
        {"docs\\" + longest + "\\a", NameFault::None},

        {"", NameFault::NotRelative},
        {"\\a", NameFault::NotRelative},
        {"/a", NameFault::NotRelative},

        {"C:\\a", NameFault::Character},
        {"a:b", NameFault::Character},
        {"file.txt:stream", NameFault::Character},
        {"what?.txt", NameFault::Character},
        {"a<b", NameFault::Character},
        {"a>b", NameFault::Character},
        {"say \"hi\"", NameFault::Character},
        {"a|b", NameFault::Character},
        {"docs\\*.txt", NameFault::Character},
        {"tab\there", NameFault::Character},
        {std::string("nul\0byte", 8), NameFault::Character},
        {"bell\x07", NameFault::Character},

        {"..", NameFault::DotOrBlankAtEnd},
        {"..\\a", NameFault::DotOrBlankAtEnd},
        {"a\\..\\..\\b", NameFault::DotOrBlankAtEnd},
        {"...", NameFault::DotOrBlankAtEnd},
        {".. ", NameFault::DotOrBlankAtEnd},
        {".\\a.txt", NameFault::DotOrBlankAtEnd},
        {"readme.", NameFault::DotOrBlankAtEnd},
        {"readme ", NameFault::DotOrBlankAtEnd},
        {"docs \\a.txt", NameFault::DotOrBlankAtEnd},

        {"CON", NameFault::Device},
        {"con.txt", NameFault::Device},
        {"Prn.tar.gz", NameFault::Device},
        {"docs\\aux", NameFault::Device},
        {"nul.dll", NameFault::Device},
        {"NUL .txt", NameFault::Device},
        {"com1", NameFault::Device},
        {"COM9.log", NameFault::Device},
        {"lpt1\\a.txt", NameFault::Device},
        {"LPT9", NameFault::Device},
        {"CONIN$", NameFault::Device},
        {"conout$.txt", NameFault::Device},

        {longest + "n", NameFault::TooLong},
        {"docs\\" + longest + "n\\a", NameFault::TooLong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryNameFault(Str(c.name.data(), (uint32_t)c.name.size())), c.fault) << c.name;
        EXPECT_EQ(IsSafeEntryName(Str(c.name.data(), (uint32_t)c.name.size())), c.fault == NameFault::None) << c.name;
    }
}

TEST_F(PackReaderTest, OpenRefusesWhatIsNoPackage) {
    fs::create_directories(scratch.path() / "folder");
    WriteText(scratch.path() / "empty", "");
    WriteText(scratch.path() / "foreign", "this is just a text file without a trailer");
    for (const char* name : {"missing", "folder", "empty", "foreign"}) {
        SCOPED_TRACE(name);
        const std::string path = (scratch.path() / name).string();
        EXPECT_EQ(PackOpen(archive, path.c_str()), PackStatus::Missing);
        EXPECT_STREQ(archive.problem.c_str(), path.c_str());
        EXPECT_TRUE(archive.entries.empty());
        PackExtractAll(archive, out().string().c_str(), "");
        EXPECT_FALSE(fs::exists(out()) && !fs::is_empty(out()));
    }
}

// Each case alters a package of two files and a folder behind a host; none of them may open.
TEST_F(PackReaderTest, PackageThatDoesNotHoldTogetherIsDamaged) {
    const std::vector<uint8_t> host = RandomBytes(300, 4), text = SampleText(2000);
    Item folder;
    folder.name = "docs\\";
    folder.kind = kPackDirectory;
    // The folder has no entry data: leaving out its record keeps the data whole.
    const std::vector<Item> items = {Compressed("one.txt", text), FileItem("two.txt", Bytes("22")), folder};
    using Change = std::function<void(Package&)>;
    const struct Case {
        const char* what;
        bool compressedIndex;
        Change change;
        PackStatus expected;
    } cases[] = {
        {"count beyond the records", false, [](Package& p) { SetU32(p, IndexStart(p), 4); }, PackStatus::Damaged},
        {"count far beyond the index", false, [](Package& p) { SetU32(p, IndexStart(p), 0xFFFFFFFF); },
         PackStatus::Damaged},
        {"bytes after the last record", false, [](Package& p) { SetU32(p, IndexStart(p), 2); }, PackStatus::Damaged},
        {"last record cut short", false,
         [](Package& p) {
             const uint32_t indexSize = GetU32(p, IndexSizeAt(p)) - 5;
             p.erase(p.end() - kPackTrailerSize - 5, p.end() - kPackTrailerSize);
             SetU32(p, IndexSizeAt(p), indexSize);
             SetU32(p, IndexStoredSizeAt(p), indexSize);
         },
         PackStatus::Damaged},
        {"index decodes short of its size", true,
         [](Package& p) { SetU32(p, IndexSizeAt(p), GetU32(p, IndexSizeAt(p)) + 4); }, PackStatus::Damaged},
        {"index decodes beyond its size", true,
         [](Package& p) { SetU32(p, IndexSizeAt(p), GetU32(p, IndexSizeAt(p)) - 4); }, PackStatus::Damaged},
        {"index checksum fails", true, [](Package& p) { p[IndexStart(p) + 6] ^= 1; }, PackStatus::Damaged},
        {"index size of 2 GiB", false, [](Package& p) { SetU32(p, IndexSizeAt(p), 0x80000000u); }, PackStatus::Damaged},
        {"index starts before the file", true,
         [](Package& p) { SetU32(p, IndexStoredSizeAt(p), (uint32_t)p.size() - kPackTrailerSize + 1); },
         PackStatus::Damaged},
        {"data start beyond the file", true, [](Package& p) { SetU32(p, DataStartAt(p), (uint32_t)p.size() + 100); },
         PackStatus::Damaged},
        {"data start inside the index", true,
         [](Package& p) { SetU32(p, DataStartAt(p), (uint32_t)IndexStart(p) + 1); }, PackStatus::Damaged},
        {"one byte more entry data", true, [](Package& p) { p.insert(p.begin() + IndexStart(p), 0x00); },
         PackStatus::Damaged},
        {"one byte less entry data", true, [](Package& p) { p.erase(p.begin() + IndexStart(p) - 1); },
         PackStatus::Damaged},
        {"host cut short", true, [](Package& p) { p.erase(p.begin(), p.begin() + 10); }, PackStatus::Damaged},
        {"a trailer and nothing else", false, [](Package& p) { p.erase(p.begin(), p.end() - kPackTrailerSize); },
         PackStatus::Damaged},
        {"no magic", true, [](Package& p) { p.back() ^= 1; }, PackStatus::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Package package = BuildPackage(items, c.compressedIndex, host);
        ASSERT_EQ(Open(package), PackStatus::Ok);
        c.change(package);
        EXPECT_EQ(Open(package), c.expected);
        EXPECT_STREQ(archive.problem.c_str(), packageText().c_str());
    }
}

// The damaged entry sits between two good ones; PackVerify names it without writing anything, and
// extraction writes the others but nothing of it.
TEST_F(PackReaderTest, DamagedEntryIsNamedAndNeverWritten) {
    const std::vector<uint8_t> text = SampleText(5000), before = SampleText(3000), after = RandomBytes(700, 5);
    const std::vector<uint8_t> block = JcCompress(text.data(), (uint32_t)text.size(), 9);
    using Change = std::function<void(Item&)>;
    const struct Case {
        const char* what;
        Change change;
        PackStatus expected;
    } cases[] = {
        {"intact block", [](Item&) {}, PackStatus::Ok},
        {"block without a checksum", [](Item& item) { SetU32(item.stored, 6, 0); }, PackStatus::Ok},
        {"raw bytes", [&](Item& item) { item.stored = text; }, PackStatus::Ok},
        {"checksum altered", [](Item& item) { item.stored[6] ^= 1; }, PackStatus::Damaged},
        {"a code altered", [](Item& item) { item.stored[kJcHeaderSize + 9] ^= 0x10; }, PackStatus::Damaged},
        // The bytes that the block gives would be followed by zeros if the rest were filled up.
        {"decodes short of its size", [](Item& item) { item.claimedSize += 1000; }, PackStatus::Damaged},
        {"block larger than its record", [](Item& item) { SetU32(item.stored, 2, GetU32(item.stored, 2) + 1000); },
         PackStatus::Damaged},
        {"stream cut before its end code",
         [](Item& item) { item.stored.erase(item.stored.end() - 4, item.stored.end()); }, PackStatus::Damaged},
        {"no block at all", [&](Item& item) { item.stored.assign(text.begin(), text.begin() + 100); },
         PackStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out());
        Item middle;
        middle.name = "sub\\middle.txt";
        middle.stored = block;
        middle.claimedSize = (uint32_t)text.size();
        c.change(middle);
        const bool damaged = c.expected == PackStatus::Damaged;
        ASSERT_EQ(Open(BuildPackage({Compressed("before.txt", before), middle, Compressed("after.bin", after)}, true)),
                  PackStatus::Ok);

        EXPECT_EQ(PackVerify(archive), c.expected);
        EXPECT_STREQ(archive.problem.c_str(), damaged ? "sub\\middle.txt" : "");
        EXPECT_FALSE(fs::exists(out()));
        EXPECT_EQ(FilesBelow(scratch.path(), packagePath()).size(), 0u);

        EXPECT_EQ(PackExtractAll(archive, out().string().c_str(), ""), c.expected);
        EXPECT_EQ(ReadBytes(out() / "before.txt"), before);
        EXPECT_EQ(ReadBytes(out() / "after.bin"), after);
        EXPECT_EQ(fs::exists(out() / "sub" / "middle.txt"), !damaged);
        if (!damaged) {
            EXPECT_EQ(ReadBytes(out() / "sub" / "middle.txt"), text);
        }
    }
}

// Whatever is cut off or altered, a package either extracts to exactly its files, or it is found
// damaged and every file that is written is still whole.
TEST_F(PackReaderTest, CutOrAlteredPackageIsDamagedOrExtractsWhole) {
    const std::vector<uint8_t> host = RandomBytes(100, 6);
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"t.txt", SampleText(3000)},
                                                                             {"r.bin", RandomBytes(500, 3)}};
    std::vector<Item> items;
    for (const auto& file : files) items.push_back(Compressed(file.first, file.second));
    const Package whole = BuildPackage(items, true, host);

    // Every cut through the index and trailer, and a sample of cuts through the entry data; cutting
    // the front away keeps the trailer but moves everything that it points at.
    const size_t indexRegion = whole.size() - 300;
    for (size_t length = 1; length < whole.size(); length += length < indexRegion ? 17 : 1) {
        SCOPED_TRACE(length);
        EXPECT_NE(Open(Package(whole.begin(), whole.begin() + length)), PackStatus::Ok);
        EXPECT_NE(Open(Package(whole.begin() + length, whole.end())), PackStatus::Ok);
    }
    for (size_t at = 0; at < whole.size(); at += 7) {
        SCOPED_TRACE(at);
        fs::remove_all(out());
        Package altered = whole;
        altered[at] ^= 0x5A;
        const PackStatus status = Extract(altered);
        ASSERT_TRUE(status == PackStatus::Ok || status == PackStatus::Damaged || status == PackStatus::Missing);
        size_t written = 0;
        for (const auto& file : files) {
            if (!fs::exists(out() / file.first)) continue;
            ++written;
            EXPECT_EQ(ReadBytes(out() / file.first), file.second) << file.first;
        }
        if (status == PackStatus::Ok) {
            EXPECT_EQ(written, files.size());
        }
    }
}

// A count that no index of this size can hold is refused before a record is read, and one just
// beyond the records after one pass: linear, however large the index.
TEST_F(PackReaderTest, CountBeyondTheIndexIsRefusedAtOnce) {
    std::vector<Item> folders(20000);
    for (size_t i = 0; i < folders.size(); ++i) {
        folders[i].name = "f" + std::to_string(i) + "\\";
        folders[i].kind = kPackDirectory;
    }
    const Package package = BuildPackage(folders, false);
    for (uint32_t count : {(uint32_t)folders.size() + 1, 0xFFFFFFFFu}) {
        SCOPED_TRACE(count);
        Package altered = package;
        SetU32(altered, IndexStart(altered), count);
        WriteBytes(packagePath(), altered);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(PackOpen(archive, packageText().c_str()), PackStatus::Damaged);
        EXPECT_LT(SecondsSince(start), 1.0);
    }
}

// Nearly 2 GiB claimed for a block of a thousand bytes: by the record alone, where the block's
// header gives it away before any memory is taken, or by the header too, where the decoding comes
// up short. Neither takes long, and no large file is written.
TEST_F(PackReaderTest, HugeClaimBehindATinyBlockWritesNothingLarge) {
    const std::vector<uint8_t> zeros(1000, 0), text = SampleText(2000);
    const uint32_t claimed = 0x7FFFFFF0u;
    for (bool headerClaimsItToo : {false, true}) {
        SCOPED_TRACE(headerClaimsItToo ? "header claims it too" : "record alone");
        fs::remove_all(out());
        Item huge;
        huge.name = "huge.bin";
        huge.stored = JcCompress(zeros.data(), (uint32_t)zeros.size(), 1);
        huge.claimedSize = claimed;
        if (headerClaimsItToo) SetU32(huge.stored, 2, claimed);
        const auto start = std::chrono::steady_clock::now();
        const PackStatus status =
            Extract(BuildPackage({Compressed("before.txt", text), huge, Compressed("after.txt", text)}, true));
        EXPECT_LT(SecondsSince(start), 10.0);
        EXPECT_TRUE(status == PackStatus::Damaged || status == PackStatus::NotWritten) << ::testing::PrintToString(status);
        EXPECT_FALSE(fs::exists(out() / "huge.bin"));
        EXPECT_EQ(ReadBytes(out() / "before.txt"), text);
        EXPECT_EQ(ReadBytes(out() / "after.txt"), text);
    }
}

bool NoteProgress(void* names, const PackEntry& entry) {
    ((std::vector<std::string>*)names)->push_back(entry.name.c_str());
    return true;
}

TEST_F(PackReaderTest, ProgressFollowsEveryWrittenFile) {
    WriteText(out() / "keep.ini", "old");
    std::vector<std::string> progressNames;
    archive.progress = NoteProgress;
    archive.context = &progressNames;
    EXPECT_EQ(Extract(BuildPackage({FileItem("a.txt", Bytes("a")), FileItem("empty.txt", {}),
                                    FileItem("keep.ini", Bytes("new")), FileItem("sub\\b.txt", Bytes("b"))},
                                   false),
                      "ini|"),
              PackStatus::HeldBack);
    // Neither the empty file nor the held-back one reports progress.
    EXPECT_EQ(progressNames, (std::vector<std::string>{"a.txt", "sub\\b.txt"}));
}

// The reader's buffer sizes that the tests try: the defaults, which hold every entry here whole;
// small ones, through which blocks decode and raw entries are copied in many pieces; and a window
// shorter than the blocks' matches reach, so that they start again in a buffer of their size.
struct BufferSizes {
    const char* what;
    uint32_t window, piece, readPiece;
};
const BufferSizes kBufferSizes[] = {
    {"default buffers", kJcWindow, 8u << 20, 1u << 20},
    {"small pieces", 4096, 1024, 700},
    {"window too short for the matches", 16, 512, 600},
};

void SetBuffers(PackArchive& archive, const BufferSizes& sizes) {
    archive.window = sizes.window;
    archive.piece = sizes.piece;
    archive.readPiece = sizes.readPiece;
}

// A Windows program's bytes: "MZ", then code whose calls the x86 filter converts.
std::vector<uint8_t> ProgramBytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> program = RandomBytes(size, seed);
    for (size_t at = 2; at + 5 <= size; at += 7 + at % 11) {
        program[at] = 0xE8;
        StoreLe32(&program[at + 1], (uint32_t)((at * 37) % 0x8000));
    }
    program[0] = 'M';
    program[1] = 'Z';
    return program;
}

// An entry stored as an LZMA block, as qbpack stores it by default.
Item LzmaItem(const std::string& name, const std::vector<uint8_t>& contents) {
    Item item;
    item.name = name;
    item.stored = LzmaCompress(contents.data(), (uint32_t)contents.size(), 1,
                               SuitsX86Filter(contents.data(), (uint32_t)contents.size()));
    item.claimedSize = (uint32_t)contents.size();
    return item;
}

TEST_F(PackReaderTest, EntriesLargerThanTheBuffersAreWrittenWhole) {
    const std::vector<uint8_t> text = SampleText(70000), noise = RandomBytes(9000, 7), zeros(100000, 0),
                               piece = RandomBytes(3000, 8), program = ProgramBytes(30001, 9);
    std::vector<uint8_t> repeats;
    for (int i = 0; i < 15; ++i) repeats.insert(repeats.end(), piece.begin(), piece.end());
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        {"text.txt", text},       {"noise.bin", noise},      {"zeros.bin", zeros},
        {"repeats.bin", repeats}, {"small.txt", Bytes("abcde")}, {"program.exe", program}};
    for (bool lzma : {false, true}) {
        std::vector<Item> items;
        for (const auto& file : files) items.push_back(lzma ? LzmaItem(file.first, file.second) : Compressed(file.first, file.second));
        items.push_back(FileItem("raw\\text.txt", text));
        const Package package = BuildPackage(items, true);
        for (const BufferSizes& sizes : kBufferSizes) {
            SCOPED_TRACE(std::string(sizes.what) + (lzma ? ", LZMA blocks" : ", JC blocks"));
            fs::remove_all(out());
            SetBuffers(archive, sizes);
            ASSERT_EQ(Open(package), PackStatus::Ok);
            EXPECT_EQ(PackVerify(archive), PackStatus::Ok);
            EXPECT_EQ(PackExtractAll(archive, out().string().c_str(), ""), PackStatus::Ok);
            for (const auto& file : files) EXPECT_TRUE(ReadBytes(out() / file.first) == file.second) << file.first;
            EXPECT_TRUE(ReadBytes(out() / "raw" / "text.txt") == text);
        }
    }
}

// Damage that shows only in a late piece of a block: verifying finds it without writing anything;
// extraction has written the first pieces by then and removes the file again, the old one included.
TEST_F(PackReaderTest, DamageFoundLateInALargeBlockLeavesNoFile) {
    const std::vector<uint8_t> text = SampleText(70000), small = SampleText(300), program = ProgramBytes(70000, 12);
    const std::vector<uint8_t> jc = JcCompress(text.data(), (uint32_t)text.size(), 9),
                               lzma = LzmaCompress(text.data(), (uint32_t)text.size(), 9, false),
                               filtered = LzmaCompress(program.data(), (uint32_t)program.size(), 9, true);
    using Change = std::function<void(std::vector<uint8_t>&)>;
    const struct Case {
        const char* what;
        const std::vector<uint8_t>& block;
        Change change;
    } cases[] = {
        {"checksum altered", jc, [](std::vector<uint8_t>& b) { b[6] ^= 1; }},
        {"a code near the end altered", jc, [](std::vector<uint8_t>& b) { b[b.size() - 12] ^= 0x24; }},
        {"stream cut before its end code", jc, [](std::vector<uint8_t>& b) { b.resize(b.size() - 8); }},
        {"LZMA checksum altered", lzma, [](std::vector<uint8_t>& b) { b[6] ^= 1; }},
        {"LZMA stream altered near its end", lzma, [](std::vector<uint8_t>& b) { b[b.size() - 12] ^= 0x24; }},
        {"LZMA stream cut before its end marker", lzma, [](std::vector<uint8_t>& b) { b.resize(b.size() - 8); }},
        {"filtered program's checksum altered", filtered, [](std::vector<uint8_t>& b) { b[6] ^= 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out());
        WriteText(out() / "big.txt", "the old file");
        Item big;
        big.name = "big.txt";
        big.stored = c.block;
        big.claimedSize = (uint32_t)text.size();
        c.change(big.stored);
        SetBuffers(archive, kBufferSizes[1]);
        ASSERT_EQ(Open(BuildPackage({Compressed("before.txt", small), big, Compressed("after.txt", small)}, true)),
                  PackStatus::Ok);
        EXPECT_EQ(PackVerify(archive), PackStatus::Damaged);
        EXPECT_STREQ(archive.problem.c_str(), "big.txt");
        EXPECT_EQ(ReadText(out() / "big.txt"), "the old file");
        EXPECT_EQ(PackExtractAll(archive, out().string().c_str(), ""), PackStatus::Damaged);
        EXPECT_STREQ(archive.problem.c_str(), "big.txt");
        EXPECT_FALSE(fs::exists(out() / "big.txt"));
        EXPECT_EQ(ReadBytes(out() / "before.txt"), small);
        EXPECT_EQ(ReadBytes(out() / "after.txt"), small);
    }
}

using Files = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Where an entry's file lies below `root` on this system.
fs::path Below(const fs::path& root, std::string name) {
    std::replace(name.begin(), name.end(), '\\', (char)fs::path::preferred_separator);
    return root / name;
}

// The items of a solid group: the first holds one LZMA block of all the files' bytes, the others
// only their records.
std::vector<Item> SolidGroup(const Files& files, bool x86) {
    std::vector<uint8_t> all;
    std::vector<Item> items;
    for (const auto& file : files) {
        all.insert(all.end(), file.second.begin(), file.second.end());
        Item item = FileItem(file.first, file.second);
        item.inBlockBefore = !items.empty();
        items.push_back(item);
    }
    items[0].stored = LzmaCompress(all.data(), (uint32_t)all.size(), 1, x86);
    items[0].claimedSize = (uint32_t)files[0].second.size();
    return items;
}

// Two solid groups, one through the x86 filter, with a folder and an empty file between the files
// of the first, and an entry of its own after them: each file is written whole, in order, with its
// progress, through buffers of any size, also where the group starts again in a larger buffer.
TEST_F(PackReaderTest, SolidGroupsWriteEachOfTheirFiles) {
    std::vector<uint8_t> repeats;
    const std::vector<uint8_t> piece = RandomBytes(3000, 21);
    for (int i = 0; i < 15; ++i) repeats.insert(repeats.end(), piece.begin(), piece.end());
    const Files texts = {{"tiny", Bytes("xyz")},
                         {"docs\\b.htm", SampleText(5001)},
                         {"docs\\a.txt", SampleText(30000)},
                         {"docs\\c.bin", repeats}};
    const Files programs = {{"bin\\a.exe", ProgramBytes(30001, 22)}, {"bin\\b.dll", ProgramBytes(9000, 23)}};
    std::vector<Item> items = SolidGroup(texts, false);
    items.insert(items.begin() + 1, FolderItem("docs\\more\\"));
    items.insert(items.begin() + 2, FileItem("docs\\empty.txt", {}));
    for (const Item& item : SolidGroup(programs, true)) items.push_back(item);
    items.push_back(Compressed("after.txt", SampleText(700)));
    const Package package = BuildPackage(items, true);
    Files all = texts;
    all.insert(all.end(), programs.begin(), programs.end());
    all.push_back({"after.txt", SampleText(700)});
    std::vector<std::string> expectedProgress;
    for (const auto& file : all) expectedProgress.push_back(file.first);

    for (const BufferSizes& sizes : kBufferSizes) {
        SCOPED_TRACE(sizes.what);
        fs::remove_all(out());
        SetBuffers(archive, sizes);
        std::vector<std::string> progressNames;
        archive.progress = NoteProgress;
        archive.context = &progressNames;
        ASSERT_EQ(Open(package), PackStatus::Ok);
        EXPECT_EQ(archive.entries[0].blockSize, 30000u + 5001 + 3 + repeats.size());
        EXPECT_EQ(archive.entries[3].blockSize, 0u);
        EXPECT_EQ(PackVerify(archive), PackStatus::Ok);
        EXPECT_TRUE(progressNames.empty());
        // A group that starts again finds its own files there: they are no files to hold back.
        EXPECT_EQ(PackExtractAll(archive, out().string().c_str(), "htm|"), PackStatus::Ok);
        for (const auto& file : all) EXPECT_TRUE(ReadBytes(Below(out(), file.first)) == file.second) << file.first;
        EXPECT_TRUE(fs::is_directory(out() / "docs" / "more"));
        EXPECT_EQ(fs::file_size(out() / "docs" / "empty.txt"), 0u);
        EXPECT_EQ(LastWriteOf(out() / "docs" / "c.bin"), items[0].lastWrite);
        EXPECT_EQ(progressNames, expectedProgress);
    }
}

// A file stored in the block before it needs a block before it, and the group's sizes must stay
// within a package's.
TEST_F(PackReaderTest, FileInTheBlockBeforeWithoutOneIsDamaged) {
    const Files files = {{"a.txt", SampleText(3000)}, {"b.txt", SampleText(2000)}};
    const std::vector<Item> group = SolidGroup(files, false);
    Item member = group[1], huge = group[1];
    huge.claimedSize = 0x7FFFFFFF;
    const struct Case {
        const char* what;
        std::vector<Item> items;
    } cases[] = {
        {"first in the package", {member, Compressed("c.txt", SampleText(500))}},
        {"after raw bytes", {FileItem("raw.txt", Bytes("raw bytes")), member}},
        {"after an empty file alone", {FileItem("empty.txt", {}), member}},
        {"sizes beyond 2 GiB together", {group[0], huge}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Open(BuildPackage(c.items, true)), PackStatus::Damaged);
        EXPECT_STREQ(archive.problem.c_str(), packageText().c_str());
    }
}

// Damage anywhere in a group's block, or sizes that do not add up to it, is found at its end, when
// the group's first files are written already: none of its files stays, and the damage names the
// group's first entry.
TEST_F(PackReaderTest, DamagedGroupLeavesNoneOfItsFiles) {
    const Files files = {{"a.txt", SampleText(40000)}, {"b.txt", SampleText(30000)}, {"c.txt", SampleText(20000)}};
    using Change = std::function<void(std::vector<Item>&)>;
    const struct Case {
        const char* what;
        Change change;
    } cases[] = {
        {"checksum altered", [](std::vector<Item>& group) { group[0].stored[6] ^= 1; }},
        {"stream altered near its end",
         [](std::vector<Item>& group) { group[0].stored[group[0].stored.size() - 12] ^= 0x24; }},
        {"stream cut before its end marker", [](std::vector<Item>& group) { group[0].stored.resize(group[0].stored.size() - 8); }},
        {"a file claims a byte more", [](std::vector<Item>& group) { group[2].claimedSize = 20001; }},
        {"a file claims a byte less", [](std::vector<Item>& group) { group[1].claimedSize = 29999; }},
    };
    const std::vector<uint8_t> small = SampleText(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out());
        WriteText(out() / "c.txt", "the old file");
        std::vector<Item> items = SolidGroup(files, false);
        c.change(items);
        items.insert(items.begin(), Compressed("before.txt", small));
        items.push_back(Compressed("after.txt", small));
        SetBuffers(archive, kBufferSizes[1]);
        ASSERT_EQ(Open(BuildPackage(items, true)), PackStatus::Ok);
        EXPECT_EQ(PackVerify(archive), PackStatus::Damaged);
        EXPECT_STREQ(archive.problem.c_str(), "a.txt");
        EXPECT_EQ(PackExtractAll(archive, out().string().c_str(), ""), PackStatus::Damaged);
        EXPECT_STREQ(archive.problem.c_str(), "a.txt");
        EXPECT_FALSE(fs::exists(out() / "a.txt"));
        EXPECT_FALSE(fs::exists(out() / "b.txt"));
        // The old file goes if the group reached it, and is left as it was if not.
        if (fs::exists(out() / "c.txt")) {
            EXPECT_EQ(ReadText(out() / "c.txt"), "the old file");
        }
        EXPECT_EQ(ReadBytes(out() / "before.txt"), small);
        EXPECT_EQ(ReadBytes(out() / "after.txt"), small);
    }
}

// Staged, a group whose second file cannot be written leaves none of its files and names that
// one; stopped after its first file, the group keeps that file staged, as files of their own do.
TEST_F(PackReaderTest, StagedGroupStopsWholeOrAfterAFile) {
    const Files files = {{"a.txt", SampleText(4000)}, {"sub\\b.txt", SampleText(3000)}, {"c.txt", SampleText(2000)}};
    const Package package = BuildPackage(SolidGroup(files, false), true);
    for (bool stopAtProgress : {false, true}) {
        SCOPED_TRACE(stopAtProgress ? "stopped after the first file" : "a folder in the place of the second");
        fs::remove_all(out());
        if (!stopAtProgress) fs::create_directories(out() / "sub" / "b.txt");
        archive = PackArchive();
        archive.stagingSuffix = ".qbnew";
        archive.progress = stopAtProgress ? StopAtOnce : nullptr;
        ASSERT_EQ(Open(package), PackStatus::Ok);
        EXPECT_EQ(PackExtractAll(archive, out().string().c_str(), ""), PackStatus::NotWritten);
        EXPECT_STREQ(archive.problem.c_str(), stopAtProgress ? "" : (out().string() + "\\sub\\b.txt").c_str());
        EXPECT_EQ(archive.staged.size(), stopAtProgress ? 1u : 0u);
        EXPECT_EQ(fs::exists(out() / "a.txt.qbnew"), stopAtProgress);
        if (stopAtProgress) {
            EXPECT_EQ(ReadBytes(out() / "a.txt.qbnew"), files[0].second);
        }
        EXPECT_FALSE(fs::exists(out() / "sub" / "b.txt.qbnew"));
        EXPECT_FALSE(fs::exists(out() / "c.txt.qbnew"));
    }
}

// Blocks decoded ahead on other cores give the same files, progress and results as blocks decoded
// by the pass alone: many groups and blocks of their own, intact or with one group damaged in the
// middle, and an extraction that the progress hook stops halfway.
TEST_F(PackReaderTest, DecodingAheadGivesWhatOneThreadGives) {
    std::vector<Item> items;
    Files all;
    for (int group = 0; group < 12; ++group) {
        Files files;
        for (int i = 0; i <= group % 4; ++i)
            files.push_back({"g" + std::to_string(group) + "\\f" + std::to_string(i) + ".txt", SampleText(500 + 3001 * (group + i))});
        for (const Item& item : SolidGroup(files, false)) items.push_back(item);
        items.push_back(LzmaItem("alone" + std::to_string(group) + ".exe", ProgramBytes(4000 + 100 * group, group)));
        all.insert(all.end(), files.begin(), files.end());
        all.push_back({"alone" + std::to_string(group) + ".exe", ProgramBytes(4000 + 100 * group, group)});
    }
    const Package intact = BuildPackage(items, true);
    // Near the end of the block of the sixth group, of two files.
    for (Item& item : items)
        if (item.name == "g5\\f0.txt") item.stored[item.stored.size() - 12] ^= 0x24;
    const Package damaged = BuildPackage(items, true);
    struct Run {
        PackStatus status;
        std::vector<std::string> progress, staged;
        std::map<std::string, std::vector<uint8_t>> files;
    };
    const auto extract = [&](const Package& package, uint32_t helpers, int stopAfter) {
        Run run;
        fs::remove_all(out());
        archive = PackArchive();
        archive.helpers = helpers;
        archive.stagingSuffix = stopAfter ? ".qbnew" : nullptr;
        struct Progress {
            std::vector<std::string>* names;
            int left;
        } progress = {&run.progress, stopAfter ? stopAfter : -1};
        archive.context = &progress;
        archive.progress = [](void* context, const PackEntry& entry) {
            Progress& p = *(Progress*)context;
            p.names->push_back(entry.name.c_str());
            return --p.left != 0;
        };
        EXPECT_EQ(Open(package), PackStatus::Ok);
        run.status = PackExtractAll(archive, out().string().c_str(), "");
        for (const Str& path : archive.staged) run.staged.push_back(path.c_str());
        for (const auto& file : all)
            for (const char* suffix : {"", ".qbnew"})
                if (fs::exists(Below(out(), file.first + suffix)))
                    run.files[file.first + suffix] = ReadBytes(Below(out(), file.first + suffix));
        return run;
    };
    const struct Case {
        const char* what;
        const Package& package;
        int stopAfter;
        PackStatus expected;
    } cases[] = {
        {"intact", intact, 0, PackStatus::Ok},
        {"a group damaged", damaged, 0, PackStatus::Damaged},
        {"stopped after 20 files", intact, 20, PackStatus::NotWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run alone = extract(c.package, 0, c.stopAfter);
        EXPECT_EQ(alone.status, c.expected);
        EXPECT_EQ(alone.files.size(), c.stopAfter ? 20u : c.expected == PackStatus::Ok ? all.size() : all.size() - 2);
        const Run ahead = extract(c.package, 8, c.stopAfter);
        EXPECT_EQ(ahead.status, alone.status);
        EXPECT_EQ(ahead.progress, alone.progress);
        EXPECT_EQ(ahead.staged, alone.staged);
        EXPECT_TRUE(ahead.files == alone.files);
    }
}

// A package carried inside a larger file (a product's package inside the setup program) is found
// from the end of its stretch, and every size and offset is held to the stretch: the bytes around
// it, which hold a package of their own, never count.
TEST_F(PackReaderTest, PackageInsideAnotherFileIsReadWithinItsStretch) {
    const std::vector<uint8_t> text = SampleText(8000), noise = RandomBytes(2000, 9), before = RandomBytes(3000, 10);
    const Package inner = BuildPackage({Compressed("a.txt", text), FileItem("sub\\b.bin", noise)}, true);
    const uint32_t start = (uint32_t)before.size(), length = (uint32_t)inner.size();
    // The file's own package, with everything before it as its host.
    const Package outer = BuildPackage({FileItem("outer.txt", Bytes("outer"))}, false, Package(start + length));
    const auto Carry = [&](const Package& package) {
        Package file = before;
        file.insert(file.end(), package.begin(), package.end());
        file.insert(file.end(), outer.begin() + start + length, outer.end());
        WriteBytes(packagePath(), file);
        return file.size();
    };
    const size_t fileSize = Carry(inner);
    ASSERT_EQ(PackOpen(archive, packageText().c_str(), start, length), PackStatus::Ok);
    EXPECT_EQ(archive.start, start);
    EXPECT_EQ(archive.length, length);
    EXPECT_EQ(archive.dataStart, 0u);
    EXPECT_EQ(archive.entries[0].position, start);
    ASSERT_EQ(PackExtractAll(archive, out().string().c_str(), ""), PackStatus::Ok);
    EXPECT_EQ(ReadBytes(out() / "a.txt"), text);
    EXPECT_EQ(ReadBytes(out() / "sub" / "b.bin"), noise);
    EXPECT_FALSE(fs::exists(out() / "outer.txt"));
    // The whole file is the package that ends it.
    ASSERT_EQ(PackOpen(archive, packageText().c_str()), PackStatus::Ok);
    ASSERT_EQ(archive.entries.size(), 1u);
    EXPECT_STREQ(archive.entries[0].name.c_str(), "outer.txt");

    using Change = std::function<void(Package&)>;
    const struct Case {
        const char* what;
        Change change;  // of the inner package
        uint32_t start, length;
        PackStatus expected;
    } cases[] = {
        {"stretch ends a byte early", nullptr, start, length - 1, PackStatus::Missing},
        {"stretch starts a byte late", nullptr, start + 1, length - 1, PackStatus::Damaged},
        {"stretch starts a byte early", nullptr, start - 1, length + 1, PackStatus::Damaged},
        {"stretch beyond the end of the file", nullptr, (uint32_t)fileSize - 100, 200, PackStatus::Missing},
        {"stretch starting beyond the end of the file", nullptr, (uint32_t)fileSize + 1, 0, PackStatus::Missing},
        {"index before the stretch", [](Package& p) { SetU32(p, IndexStoredSizeAt(p), (uint32_t)p.size() - kPackTrailerSize + 1); },
         start, length, PackStatus::Damaged},
        {"data start beyond the stretch", [](Package& p) { SetU32(p, DataStartAt(p), (uint32_t)p.size() + 10); },
         start, length, PackStatus::Damaged},
        {"data start inside its index", [](Package& p) { SetU32(p, DataStartAt(p), (uint32_t)IndexStart(p) + 1); },
         start, length, PackStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Package changed = inner;
        if (c.change) c.change(changed);
        Carry(changed);
        EXPECT_EQ(PackOpen(archive, packageText().c_str(), c.start, c.length), c.expected);
        EXPECT_STREQ(archive.problem.c_str(), packageText().c_str());
    }
}

}  // namespace
