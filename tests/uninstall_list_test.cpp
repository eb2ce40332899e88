/*
 * Checks AddUninstallFiles, which adds the uninstaller and a generated uninstall.dat to the pack
 * sources collected from a product folder. AddTo collects the sources, runs it, records the
 * resulting source names in order and parses the in-memory uninstall.dat. ListOf then reads a
 * numbered group the way the uninstaller does and cross-checks its Number. The tests fix the order
 * of files and folders, the merge with an uninstall.dat the product ships, the separate lists for
 * data files, and the error for a missing uninstaller.
 */
#include <gtest/gtest.h>

#include "base/settings_file.h"
#include "pack_writer.h"
#include "test_support.h"
#include "uninstall_list.h"

namespace {

struct Added {
    std::vector<std::string> names;  // of the sources, in package order
    SettingsFile data;               // the generated uninstall.dat
};

// Adds the uninstaller and the lists to the program files in `product`, with the data files in
// `dataFiles` when it is given.
void AddTo(const fs::path& product, const fs::path& uninstaller, Added& added, const fs::path& dataFiles = {}) {
    std::vector<PackSource> sources, data;
    std::string error;
    // An ASSERT inside this void helper returns only from AddTo, and the calling test keeps
    // running, so its own expectations then fail against an empty Added as well.
    ASSERT_TRUE(CollectPackSources(product.string(), sources, error)) << error;
    if (!dataFiles.empty()) {
        ASSERT_TRUE(CollectPackSources(dataFiles.string(), data, error)) << error;
    }
    ASSERT_TRUE(AddUninstallFiles(sources, data, uninstaller.string(), error)) << error;
    const PackSource* generated = nullptr;
    for (const PackSource& source : sources) {
        added.names.push_back(source.name);
        // The generated list is found by its exact name. It must be marked inMemory, and the bytes
        // in its content are what gets parsed.
        if (source.name == "uninstall.dat") generated = &source;
    }
    ASSERT_TRUE(generated && generated->inMemory);
    ParseSettings(generated->content.data(), (uint32_t)generated->content.size(), added.data);
    added.data.isOpen = added.data.readOnly = true;
}

// The numbered list of a group, as the uninstaller reads it: up to the first missing number.
std::vector<std::string> ListOf(SettingsFile& data, const char* group, const char* prefix) {
    std::vector<std::string> items;
    EXPECT_TRUE(SettingsGroup(data, group)) << group;
    for (int i = 1;; ++i) {
        std::string item = SettingsReadString(data, (prefix + std::to_string(i)).c_str(), "").c_str();
        // Stops at the first missing or empty entry, as the uninstaller does. The count check
        // below catches a Number that disagrees with the entries, such as Number = 3 with only
        // File1 and File2 written.
        if (item.empty()) break;
        items.push_back(item);
    }
    // With -1 as the default, a group that lacks Number fails here too.
    EXPECT_EQ(SettingsReadNumber(data, "Number", -1), (int32_t)items.size()) << group;
    return items;
}

void MakeProduct(const fs::path& product) {
    WriteBytes(product / "app.exe", {'M', 'Z'});
    WriteBytes(product / "bin" / "tool.exe", {'M', 'Z'});
    WriteBytes(product / "bin" / "plugins" / "a.dll", {'M', 'Z'});
    WriteBytes(product / "zz.txt", {'z'});
    // logs holds no file, so it can reach the lists only as a folder entry.
    fs::create_directories(product / "logs");
}

TEST(UninstallList, ListsEveryFileInNameOrderAndEveryFolderDeepestFirst) {
    ScratchDir scratch;
    fs::path product = scratch.path() / "product", uninstaller = scratch.path() / "Uninstall.exe";
    MakeProduct(product);
    WriteBytes(uninstaller, {'M', 'Z', 'u'});
    Added added;
    AddTo(product, uninstaller, added);
    // Sources come in name order with upper case first, so Uninstall.exe comes before app.exe.
    // Folders are entries ending in a backslash.
    EXPECT_EQ(added.names, (std::vector<std::string>{"Uninstall.exe", "app.exe", "bin\\", "bin\\plugins\\",
                                                     "bin\\plugins\\a.dll", "bin\\tool.exe", "logs\\",
                                                     "uninstall.dat", "zz.txt"}));
    // Files names only files, including the uninstaller and uninstall.dat itself.
    EXPECT_EQ(ListOf(added.data, "Files", "File"),
              (std::vector<std::string>{"Uninstall.exe", "app.exe", "bin\\plugins\\a.dll", "bin\\tool.exe",
                                        "uninstall.dat", "zz.txt"}));
    EXPECT_EQ(ListOf(added.data, "Folders", "Folder"),
              (std::vector<std::string>{"bin\\plugins\\", "bin\\", "logs\\"}));
}

TEST(UninstallList, MergesWithTheShippedFileAndKeepsAShippedUninstaller) {
    ScratchDir scratch;
    fs::path product = scratch.path() / "product";
    MakeProduct(product);
    // The product ships its own lower-case uninstaller, and the path passed to AddTo below does
    // not exist, yet the run must still succeed.
    WriteBytes(product / "uninstall.exe", {'M', 'Z', 'o', 'w', 'n'});
    const char shipped[] =
        "[Settings]\r\nKeepMe = yes\r\n[Files]\r\nFile1 = data\\extra.cfg\r\nFile2 = APP.EXE\r\n"
        "[Folders]\r\nFolder1 = data\\\r\n";
    // sizeof shipped - 1 leaves the array's terminating NUL out of the written bytes.
    WriteBytes(product / "uninstall.dat", std::vector<uint8_t>(shipped, shipped + sizeof shipped - 1));
    Added added;
    AddTo(product, scratch.path() / "unused.exe", added);

    // The shipped uninstaller stays the only one, and the shipped list keeps its place.
    EXPECT_EQ(added.names, (std::vector<std::string>{"app.exe", "bin\\", "bin\\plugins\\", "bin\\plugins\\a.dll",
                                                     "bin\\tool.exe", "logs\\", "uninstall.dat", "uninstall.exe",
                                                     "zz.txt"}));
    // The shipped [Settings] group, which AddUninstallFiles does not write, survives the merge.
    ASSERT_TRUE(SettingsGroup(added.data, "Settings"));
    EXPECT_STREQ(SettingsReadString(added.data, "KeepMe", "").c_str(), "yes");
    // The author's entries stay, a name that differs only in letter case counts once.
    EXPECT_EQ(ListOf(added.data, "Files", "File"),
              (std::vector<std::string>{"APP.EXE", "bin\\plugins\\a.dll", "bin\\tool.exe", "data\\extra.cfg",
                                        "uninstall.dat", "uninstall.exe", "zz.txt"}));
    EXPECT_EQ(ListOf(added.data, "Folders", "Folder"),
              (std::vector<std::string>{"bin\\plugins\\", "bin\\", "data\\", "logs\\"}));
}

TEST(UninstallList, DataFilesGetListsOfTheirOwn) {
    ScratchDir scratch;
    fs::path product = scratch.path() / "product", data = scratch.path() / "data",
             uninstaller = scratch.path() / "Uninstall.exe";
    MakeProduct(product);
    WriteBytes(uninstaller, {'M', 'Z', 'u'});
    // The author's list of data files keeps its entries too.
    const char shipped[] = "[DataFiles]\r\nFile1 = cache\\made-later.db\r\n";
    WriteBytes(product / "uninstall.dat", std::vector<uint8_t>(shipped, shipped + sizeof shipped - 1));
    WriteBytes(data / "notes" / "welcome.txt", {'h', 'i'});
    WriteBytes(data / "Zeta.db", {'z'});
    WriteBytes(data / "app.exe", {'M', 'Z'});  // where the data folder is the installation folder
    fs::create_directories(data / "templates" / "empty");
    Added added;
    AddTo(product, uninstaller, added, data);

    // DataFiles are sorted the same way, Zeta.db before app.exe, and the shipped
    // cache\made-later.db takes its place among the found names.
    EXPECT_EQ(ListOf(added.data, "DataFiles", "File"),
              (std::vector<std::string>{"Zeta.db", "app.exe", "cache\\made-later.db", "notes\\welcome.txt"}));
    EXPECT_EQ(ListOf(added.data, "DataFolders", "Folder"),
              (std::vector<std::string>{"templates\\empty\\", "notes\\", "templates\\"}));
    // The program files' lists name the program files alone.
    EXPECT_EQ(ListOf(added.data, "Files", "File"),
              (std::vector<std::string>{"Uninstall.exe", "app.exe", "bin\\plugins\\a.dll", "bin\\tool.exe",
                                        "uninstall.dat", "zz.txt"}));
    EXPECT_EQ(ListOf(added.data, "Folders", "Folder"),
              (std::vector<std::string>{"bin\\plugins\\", "bin\\", "logs\\"}));
    // No data files, no data lists.
    Added without;
    // The shipped uninstall.dat is removed first because its [DataFiles] group would otherwise be
    // merged in again.
    fs::remove(product / "uninstall.dat");
    AddTo(product, uninstaller, without);
    EXPECT_FALSE(SettingsGroup(without.data, "DataFiles"));
    EXPECT_FALSE(SettingsGroup(without.data, "DataFolders"));
}

TEST(UninstallList, MissingUninstallerIsAnError) {
    ScratchDir scratch;
    MakeProduct(scratch.path() / "product");
    std::vector<PackSource> sources;
    std::string error;
    ASSERT_TRUE(CollectPackSources((scratch.path() / "product").string(), sources, error));
    // An empty data list is accepted; the failure must come from the missing uninstaller, and the
    // error text must name its path.
    EXPECT_FALSE(AddUninstallFiles(sources, {}, (scratch.path() / "none.exe").string(), error));
    EXPECT_NE(error.find("none.exe"), std::string::npos) << error;
}

}  // namespace
