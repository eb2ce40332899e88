// The start-menu folders that the chooser offers: their order, the tree they make, the item that a
// typed folder name selects, the path that a selected item gives, and the folders found on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "wizard/menu_folders.h"

namespace {

using Strings = std::vector<std::string>;

// Copies the test's strings into the program's own list type, keeping their order.
Vec<Str> ListOf(const Strings& entries) {
    Vec<Str> list;
    for (const std::string& entry : entries) list.Push(Str(entry.c_str()));
    return list;
}

// Copies back into std::string so that gtest can compare whole lists and print them on failure.
Strings StringsOf(const Vec<Str>& list) {
    Strings entries;
    for (const Str& entry : list) entries.push_back(entry.c_str());
    return entries;
}

// The tree as lines "depth name parent", which show where each item hangs.
Strings TreeLines(const Vec<MenuTreeItem>& tree) {
    Strings lines;
    // The lines keep the tree's order, so a parent number is an index into the same list, and -1
    // marks a top-level item.
    for (const MenuTreeItem& item : tree)
        lines.push_back(std::to_string(item.depth) + " " + item.name.c_str() + " " + std::to_string(item.parent));
    return lines;
}

// The list goes in as given, without SortMenuFolders, so each case fixes the order that the tree
// is placed from.
Vec<MenuTreeItem> TreeOf(const Strings& entries) {
    Vec<MenuTreeItem> tree;
    BuildMenuTree(ListOf(entries), tree);
    return tree;
}

// The order compares bytes with ASCII letters lowered: a blank (0x20) comes before a backslash
// (0x5C), so "Games 2" precedes "Games\Chess"; '_' (0x5F) comes before 'a' (0x61) but would follow
// 'A' (0x41) if case were kept, which is why "_tools" leads. The "tools, Tools, TOOLS" case holds
// the sort to be stable.
TEST(MenuFolders, SortIgnoresAsciiCaseAndPutsPrefixesFirst) {
    struct Case {
        const char* name;
        Strings input, sorted;
    } cases[] = {
        {"a blank sorts before the backslash of a subfolder", {"Games\\Chess", "Games 2", "Games"},
         {"Games", "Games 2", "Games\\Chess"}},
        {"letter case does not count", {"beta", "ALPHA", "Gamma", "alpha b"}, {"ALPHA", "alpha b", "beta", "Gamma"}},
        {"compared in lower case: the underscore before letters", {"b", "_tools", "A"}, {"_tools", "A", "b"}},
        {"a path before the longer ones it begins", {"Office Tools", "Office\\Word", "Office"},
         {"Office", "Office Tools", "Office\\Word"}},
        {"bytes above 127 keep their case and follow ASCII", {"\xE9t\xE9", "\xC9t\xE9", "zoo"},
         {"zoo", "\xC9t\xE9", "\xE9t\xE9"}},
        {"equal but for case: the order found", {"tools", "Tools", "TOOLS"}, {"tools", "Tools", "TOOLS"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec<Str> list = ListOf(c.input);
        SortMenuFolders(list);
        EXPECT_EQ(StringsOf(list), c.sorted);
    }
}

// Depth counts the backslashes in the entry, and the name is what follows the last one.
TEST(MenuFolders, DepthAndNameOfAnEntry) {
    struct Case {
        const char* entry;
        uint32_t depth;
        const char* name;
    } cases[] = {
        {"Games", 0, "Games"},
        {"Games\\Chess", 1, "Chess"},
        {"Tools\\Disk Tools\\Clean Up", 2, "Clean Up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(MenuFolderDepth(c.entry), c.depth);
        EXPECT_STREQ(MenuFolderName(c.entry).c_str(), c.name);
    }
}

// Only depths and list order place an item, never the names: a deeper entry hangs from the nearest
// earlier item one level up. Depth grows by at most one per item ("A" then "A\B\C" gives C depth
// 1), and the first item is at the top whatever its own depth.
TEST(MenuFolders, TreeIsPlacedFromTheDepthsInListOrder) {
    struct Case {
        const char* name;
        Strings list;
        Strings tree;  // depth, name, position of the parent
    } cases[] = {
        {"a subfolder hangs from the entry before it, whichever that is", {"Games", "Games 2", "Games\\Chess"},
         {"0 Games -1", "0 Games 2 -1", "1 Chess 1"}},
        {"three levels and back to the top", {"A", "A\\B", "A\\B\\C", "D"}, {"0 A -1", "1 B 0", "2 C 1", "0 D -1"}},
        {"back two levels to a sibling of the middle", {"A", "A\\B", "A\\B\\C", "A\\E"},
         {"0 A -1", "1 B 0", "2 C 1", "1 E 0"}},
        {"a jump of two levels goes one deeper", {"A", "A\\B\\C", "A\\B\\C\\D"}, {"0 A -1", "1 C 0", "2 D 1"}},
        {"the first item is at the top", {"X\\Y", "X\\Y\\Z"}, {"0 Y -1", "1 Z 0"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TreeLines(TreeOf(c.list)), c.tree);
    }
}

// The typed path is matched one field at a time among the children of the item matched so far. The
// last item matched is returned, so a missing field stops the walk ("Tools\Old\Newer" ends at Old,
// 7). The result is -1 only when the first field matches no top-level item.
TEST(MenuFolders, TypedNameSelectsItsDeepestMatchingItem) {
    // 0 Accessories, 1 System Tools, 2 Disk, 3 Games, 4 Games 2, 5 Chess (below Games 2), 6 Tools,
    // 7 Old, 8 Older, 9 Oldest.
    Vec<MenuTreeItem> tree = TreeOf({"Accessories", "Accessories\\System Tools", "Accessories\\System Tools\\Disk",
                                     "Games", "Games 2", "Games\\Chess", "Tools", "Tools\\Old", "Tools\\Old\\Older",
                                     "Tools\\Old\\Older\\Oldest"});
    struct Case {
        const char* path;
        int32_t position;
    } cases[] = {
        {"Games", 3},
        {"Games 2", 4},
        {"Accessories\\System Tools\\Disk", 2},
        {"Tools\\Old\\Older\\Oldest", 9},
        // The empty field after a trailing backslash matches nothing: the folder itself is chosen.
        {"Games\\", 3},
        {"Accessories\\System Tools\\", 1},
        // Chess hangs below Games 2, so the walk ends at Games 2 without it.
        {"Games\\Chess", 3},
        {"Games 2\\Chess", 5},
        {"Accessories\\Missing\\Disk", 0},
        {"Tools\\Old\\Newer", 7},
        {"Tools\\Old\\Older\\Oldest\\Deeper", 9},
        // Letter case counts, and so do blanks.
        {"games", -1},
        {"Accessories\\system tools", 0},
        {"Games ", -1},
        // A name is looked for at its own level only.
        {"Chess", -1},
        {"System Tools", -1},
        {"", -1},
        {"\\Games", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FindMenuTreePosition(tree, c.path), c.position);
    }
    // An empty tree has no item to return.
    EXPECT_EQ(FindMenuTreePosition(Vec<MenuTreeItem>(), "Games"), -1);
}

// A path is built by joining names up the parent chain, so Chess reads as "Games 2\Chess" because
// it hangs below Games 2 in this list order.
TEST(MenuFolders, SelectedItemGivesItsPathFromTheTop) {
    Vec<MenuTreeItem> tree = TreeOf({"Games", "Games 2", "Games\\Chess", "Tools", "Tools\\A", "Tools\\A\\B",
                                     "Tools\\A\\B\\C", "Tools\\D"});
    const char* paths[] = {"Games", "Games 2", "Games 2\\Chess", "Tools", "Tools\\A", "Tools\\A\\B", "Tools\\A\\B\\C",
                           "Tools\\D"};
    // Eight positions, one for each item built above.
    for (int32_t position = 0; position < 8; ++position) {
        SCOPED_TRACE(position);
        EXPECT_STREQ(MenuTreePath(tree, position).c_str(), paths[position]);
    }
    EXPECT_STREQ(MenuTreePath(tree, -1).c_str(), "");
}

// ---- Folders on disk ----------------------------------------------------------------------------

class MenuFoldersOnDisk : public ::testing::Test {
protected:
    // A folder as the setup takes a Programs folder: with a trailing backslash.
    Str Folder(const std::string& name) const { return Str(((scratch.path() / name).string() + "\\").c_str()); }
    // The folder names use forward slashes, and each is created with all its parents under the
    // named Programs folder of the scratch directory.
    void MakeFolders(const std::string& programs, const Strings& folders) {
        for (const std::string& folder : folders) fs::create_directories(scratch.path() / programs / folder);
    }

    ScratchDir scratch;
};

TEST_F(MenuFoldersOnDisk, ScanListsEachFolderAfterItsSubfolders) {
    MakeFolders("user", {"Games/Chess/Openings"});
    WriteText(scratch.path() / "user" / "Games" / "Chess" / "Chess.lnk", "link");
    WriteText(scratch.path() / "user" / "readme.txt", "not a folder");
    Vec<Str> list;
    // An entry that is already there shows that a scan appends to the list and keeps what it
    // holds.
    list.Push("Listed");
    // Without the trailing backslash too.
    Str folder = Folder("user");
    // The folder to scan is given without its trailing backslash, while the second argument keeps
    // it; the entries still come out relative and without a leading backslash. Each folder is
    // listed after its subfolders, and files are skipped.
    Str bare = folder.Sub(0, folder.size() - 1);
    EXPECT_TRUE(ScanMenuFolder(bare, folder, list));
    EXPECT_EQ(StringsOf(list), (Strings{"Listed", "Games\\Chess\\Openings", "Games\\Chess", "Games"}));
    // What is listed already, letter case as written, is not listed again.
    EXPECT_TRUE(ScanMenuFolder(folder, folder, list));
    EXPECT_EQ(list.size(), 4u);

    Vec<Str> none;
    // A folder that does not exist makes the scan return false.
    EXPECT_FALSE(ScanMenuFolder(Folder("missing"), Folder("missing"), none));
    // An unknown Programs folder is empty; it must not become the root of the drive.
    EXPECT_FALSE(ScanMenuFolder("", "", none));
    EXPECT_EQ(none.size(), 0u);
}

// FillMenuFolderList replaces the list, scans the user's Programs folder before the common one,
// and sorts the result. An entry found in both scopes with the same case is kept once, while
// "Games" and "GAMES" are both kept, in scan order.
TEST_F(MenuFoldersOnDisk, ListOfEachScopeIsSorted) {
    MakeFolders("user", {"Games/Chess", "Games 2", "Tools"});
    MakeFolders("common", {"GAMES", "Games 2", "Office/Word"});
    struct Case {
        const char* name;
        uint32_t scope;
        Str user, common;
        Strings list;
    } cases[] = {
        {"no scope", kMenuScopeNone, Folder("user"), Folder("common"), {}},
        {"current user", kMenuScopeCurrentUser, Folder("user"), Folder("common"),
         {"Games", "Games 2", "Games\\Chess", "Tools"}},
        {"all users", kMenuScopeAllUsers, Folder("user"), Folder("common"),
         {"GAMES", "Games 2", "Office", "Office\\Word"}},
        // The user's folders are scanned first, and the sort keeps the order of equal entries.
        {"both: a folder of both once, one of another case twice", kMenuScopeCurrentUser | kMenuScopeAllUsers,
         Folder("user"), Folder("common"),
         {"Games", "GAMES", "Games 2", "Games\\Chess", "Office", "Office\\Word", "Tools"}},
        {"a missing Programs folder adds nothing", kMenuScopeCurrentUser | kMenuScopeAllUsers, Folder("missing"),
         Folder("common"), {"GAMES", "Games 2", "Office", "Office\\Word"}},
        {"an unknown one neither", kMenuScopeCurrentUser | kMenuScopeAllUsers, Folder("user"), "",
         {"Games", "Games 2", "Games\\Chess", "Tools"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec<Str> list;
        // The stale entry must be gone after the fill, even for no scope.
        list.Push("stale");
        FillMenuFolderList(c.scope, c.user, c.common, list);
        EXPECT_EQ(StringsOf(list), c.list);
    }
}

// The tree is built from the folders found on disk, as the chooser builds it, and a typed name is
// then traced to the path it chooses.
TEST_F(MenuFoldersOnDisk, ChosenFolderOfTheFoundTree) {
    MakeFolders("user", {"Games/Chess", "Games 2", "Tools/Disk Tools/Clean Up"});
    Vec<Str> list;
    FillMenuFolderList(kMenuScopeCurrentUser, Folder("user"), "", list);
    Vec<MenuTreeItem> tree;
    BuildMenuTree(list, tree);
    struct Case {
        const char* typed;
        const char* chosen;
    } cases[] = {
        {"Games\\Chess", "Games"},
        {"Games 2\\Chess", "Games 2\\Chess"},
        {"Tools\\Disk Tools\\Clean Up", "Tools\\Disk Tools\\Clean Up"},
        {"Tools\\Disk Tools\\", "Tools\\Disk Tools"},
        {"tools", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // "Games\Chess" chooses "Games" because the sorted list hangs Chess below "Games 2";
        // "tools" finds no item, and position -1 gives the empty path.
        EXPECT_STREQ(MenuTreePath(tree, FindMenuTreePosition(tree, c.typed)).c_str(), c.chosen);
    }
}

}  // namespace
