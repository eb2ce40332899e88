// The start-menu folder chooser as a user meets it, over folders made in both Programs folders of
// this test's Wine root: the window, the folder named in the wizard selected on opening, the
// scopes, the folder chosen with Apply, the keyboard, Apply without a folder, and the close box.
// The chooser runs on the test thread; a second thread plays the user by control id.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "paths/special_folders.h"
#include "test_support.h"
#include "texts/text_table.h"
#include "window_driver.h"
#include "windows_support.h"
#include "wizard/menu_chooser.h"

namespace {

using Strings = std::vector<std::string>;

enum { kTree = 38, kApply = 39, kCurrentUser = 40, kAllUsers = 41 };
const char kCaption[] = " Select Directory";

// ---- Reading the tree (the driver shares the process, so its texts can be read directly) ---------

std::string ItemText(HWND tree, HTREEITEM item) {
    char text[260] = {};
    TVITEMA data = {};
    data.mask = TVIF_TEXT;
    data.hItem = item;
    data.pszText = text;
    data.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&data);
    return text;
}

HTREEITEM Next(HWND tree, HTREEITEM item, UINT relation) {
    return (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, relation, (LPARAM)item);
}

// Every item as "depth name", in display order.
void CollectItems(HWND tree, HTREEITEM first, int depth, Strings& lines) {
    for (HTREEITEM item = first; item; item = Next(tree, item, TVGN_NEXT)) {
        lines.push_back(std::to_string(depth) + " " + ItemText(tree, item));
        CollectItems(tree, Next(tree, item, TVGN_CHILD), depth + 1, lines);
    }
}

Strings TreeLines(HWND tree) {
    Strings lines;
    CollectItems(tree, Next(tree, nullptr, TVGN_ROOT), 0, lines);
    return lines;
}

// `count` lines from the line `first` on; empty when `first` is not there.
Strings LinesFrom(const Strings& lines, const std::string& first, size_t count) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == first) return Strings(lines.begin() + i, lines.begin() + std::min(lines.size(), i + count));
    return {};
}

// The selected item's path from the top ("Games\Chess"); "" when nothing is selected.
std::string SelectedPath(HWND tree) {
    std::string path;
    for (HTREEITEM item = Next(tree, nullptr, TVGN_CARET); item; item = Next(tree, item, TVGN_PARENT))
        path = ItemText(tree, item) + (path.empty() ? "" : "\\" + path);
    return path;
}

HTREEITEM ItemOfPath(HWND tree, const std::string& path) {
    HTREEITEM item = nullptr, level = Next(tree, nullptr, TVGN_ROOT);
    size_t start = 0;
    for (size_t end; start <= path.size(); start = end + 1) {
        end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        for (item = level; item && ItemText(tree, item) != path.substr(start, end - start);)
            item = Next(tree, item, TVGN_NEXT);
        if (!item) return nullptr;
        level = Next(tree, item, TVGN_CHILD);
    }
    return item;
}

BOOL CALLBACK FindIcon(HWND child, LPARAM found) {
    HICON icon = (HICON)SendMessageA(child, STM_GETICON, 0, 0);
    if (icon) *(HICON*)found = icon;
    return !icon;
}

// The icon that a message box shows.
HICON IconOf(HWND box) {
    HICON icon = nullptr;
    EnumChildWindows(box, FindIcon, (LPARAM)&icon);
    return icon;
}

RECT RectIn(HWND window, int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(window, id), &rect);
    MapWindowPoints(nullptr, window, (POINT*)&rect, 2);
    return rect;
}

// ---- Fixture --------------------------------------------------------------------------------------

// The folders of both Programs folders; the names sort next to each other, away from what else is there.
const Strings kUserFolders = {"Chooser Games\\Chess", "Chooser Games 2", "Chooser Deep\\A\\B\\C"};
const Strings kUserTree = {"0 Chooser Deep", "1 A", "2 B", "3 C", "0 Chooser Games", "0 Chooser Games 2", "1 Chess"};
const Strings kCommonFolders = {"Chooser Shared\\Docs"};
const Strings kCommonTree = {"0 Chooser Shared", "1 Docs"};

class MenuChooser : public ::testing::Test {
protected:
    void SetUp() override {
        InitCommonControls();
        TextTableCreate(texts, "Widget", "1.0");
        userPrograms = GetSpecialFolder(kFolderPrograms).c_str();
        commonPrograms = GetSpecialFolder(kFolderCommonPrograms).c_str();
        ASSERT_FALSE(userPrograms.empty());
        ASSERT_FALSE(commonPrograms.empty());
        for (const std::string& folder : kUserFolders) fs::create_directories(userPrograms + folder);
        for (const std::string& folder : kCommonFolders) fs::create_directories(commonPrograms + folder);
        // Hidden and system folders are offered too.
        std::string hidden = userPrograms + "Chooser Games 2";
        ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        ASSERT_TRUE(GetFileAttributesA(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);
        WriteText(userPrograms + "Chooser Games\\Chooser.lnk", "not a folder");
        // The wizard's size, lower than the chooser. (Wine's virtual desktop was seen to leave a
        // window undrawn that lies wholly inside another window of the program.)
        wizard = CreateWindowExA(0, "STATIC", "Wizard", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 120, 490, 365, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(wizard);
    }
    void TearDown() override {
        DestroyWindow(wizard);
        std::error_code ignored;
        SetFileAttributesA((userPrograms + "Chooser Games 2").c_str(), FILE_ATTRIBUTE_NORMAL);
        for (const char* folder : {"Chooser Games", "Chooser Games 2", "Chooser Deep"})
            fs::remove_all(userPrograms + folder, ignored);
        fs::remove_all(commonPrograms + "Chooser Shared", ignored);
    }

    // Runs the chooser here while `user` plays on another thread; a user who gives up ends the
    // chooser's event loop, and what that leaves in the queue goes afterwards.
    std::string Choose(const std::string& menuDirText, const std::function<void(HWND window)>& user) {
        DWORD thread = GetCurrentThreadId();
        std::thread player([&] {
            HWND window = WaitForWindow(kCaption, nullptr, 10000);
            if (window) user(window);
            if (!window || IsWindow(window)) {
                ADD_FAILURE() << "the chooser did not open or stayed open";
                PostThreadMessageA(thread, WM_QUIT, 0, 0);
            }
        });
        Str result = ChooseStartMenuFolder(texts, wizard, menuDirText.c_str());
        player.join();
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        return result.c_str();
    }

    TextTable texts;
    std::string userPrograms, commonPrograms;
    HWND wizard = nullptr;
};

// Waits until the window is gone after the user's last step.
void WaitClosed(HWND window) { WaitUntil([&] { return !IsWindow(window); }, 5000); }

TEST_F(MenuChooser, WindowOverTheWizardClosesWithoutAChoice) {
    struct Seen {
        std::string caption;
        DWORD style = 0;
        RECT frame = {}, client = {};
        HWND owner = nullptr;
        bool wizardEnabled = false;
        int focused = 0;
        std::string selected = "unread";
        Strings tree;
        std::vector<std::string> classes, texts;
        std::vector<DWORD> styles, exStyles;
        std::vector<RECT> rects;
        std::vector<std::pair<std::string, LONG>> fonts;  // face and height
        UINT userChecked = 0, allChecked = 0;
    } seen;
    const int ids[] = {kApply, kTree, kCurrentUser, kAllUsers};
    std::string result = Choose("", [&](HWND window) {
        seen.caption = TextOf(window);
        seen.style = (DWORD)GetWindowLongA(window, GWL_STYLE);
        GetWindowRect(window, &seen.frame);
        GetClientRect(window, &seen.client);
        seen.owner = GetWindow(window, GW_OWNER);
        seen.wizardEnabled = IsWindowEnabled(wizard);
        seen.focused = FocusedId(window);
        HWND tree = GetDlgItem(window, kTree);
        seen.selected = SelectedPath(tree);
        seen.tree = TreeLines(tree);
        for (int id : ids) {
            HWND control = GetDlgItem(window, id);
            char className[32] = {};
            GetClassNameA(control, className, sizeof className);
            seen.classes.push_back(className);
            seen.texts.push_back(ControlText(window, id));
            seen.styles.push_back((DWORD)GetWindowLongA(control, GWL_STYLE));
            seen.exStyles.push_back((DWORD)GetWindowLongA(control, GWL_EXSTYLE));
            seen.rects.push_back(RectIn(window, id));
            HGDIOBJ font = (HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0);
            LOGFONTA face = {};
            GetObjectA(font, sizeof face, &face);
            seen.fonts.push_back({face.lfFaceName, face.lfHeight});
        }
        seen.userChecked = (UINT)SendDlgItemMessageA(window, kCurrentUser, BM_GETCHECK, 0, 0);
        seen.allChecked = (UINT)SendDlgItemMessageA(window, kAllUsers, BM_GETCHECK, 0, 0);
        // A folder selected and then the close box: no choice all the same.
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, (LPARAM)ItemOfPath(tree, "Chooser Games 2\\Chess"));
        Screenshot(window, "start-menu-chooser");
        Close(window);
        WaitClosed(window);
    });
    EXPECT_EQ(result, "");
    EXPECT_FALSE(FindWindowA(nullptr, kCaption));
    EXPECT_TRUE(IsWindowEnabled(wizard));

    ASSERT_EQ(seen.caption, kCaption);
    EXPECT_EQ(seen.style & (WS_CAPTION | WS_SYSMENU), (DWORD)(WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(seen.style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX), 0u);
    EXPECT_EQ(seen.client.right, 250);
    EXPECT_EQ(seen.client.bottom, 350);
    // Owned by the wizard and centred over it; the wizard stays enabled.
    EXPECT_EQ(seen.owner, wizard);
    EXPECT_TRUE(seen.wizardEnabled);
    RECT over;
    GetWindowRect(wizard, &over);
    EXPECT_NEAR(seen.frame.left + seen.frame.right, over.left + over.right, 1);
    EXPECT_NEAR(seen.frame.top + seen.frame.bottom, over.top + over.bottom, 1);
    // The tree has the focus, and nothing is selected when the wizard names no folder of it.
    EXPECT_EQ(seen.focused, kTree);
    EXPECT_EQ(seen.selected, "");
    EXPECT_EQ(LinesFrom(seen.tree, kUserTree[0], kUserTree.size()), kUserTree);
    EXPECT_EQ(LinesFrom(seen.tree, kCommonTree[0], 1), Strings());

    struct Control {
        const char* className;
        const char* text;
        DWORD style, exStyle;
        RECT rect;
    } layout[] = {
        {"Button", "Apply", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, {85, 319, 165, 341}},
        {"SysTreeView32", "", TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_TABSTOP, WS_EX_CLIENTEDGE,
         {10, 10, 240, 290}},
        {"Button", "Current User", BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, {10, 295, 125, 310}},
        {"Button", "All Users", BS_AUTORADIOBUTTON, 0, {125, 295, 240, 310}},
    };
    for (size_t i = 0; i < std::size(layout); ++i) {
        SCOPED_TRACE(ids[i]);
        const Control& control = layout[i];
        EXPECT_EQ(seen.classes[i], control.className);
        EXPECT_EQ(seen.texts[i], control.text);
        // The low four bits are the kind of button, or tree styles that must not be there.
        EXPECT_EQ(seen.styles[i] & (control.style | 0xF), control.style);
        EXPECT_EQ(seen.exStyles[i] & control.exStyle, control.exStyle);
        EXPECT_EQ(seen.rects[i].left, control.rect.left);
        EXPECT_EQ(seen.rects[i].top, control.rect.top);
        EXPECT_EQ(seen.rects[i].right, control.rect.right);
        EXPECT_EQ(seen.rects[i].bottom, control.rect.bottom);
        // The dialog face at 8 points, at the 96 DPI of these tests.
        EXPECT_EQ(seen.fonts[i], std::make_pair(std::string("MS Shell Dlg"), (LONG)-11));
    }
    EXPECT_EQ(seen.styles[3] & WS_GROUP, 0u);
    EXPECT_EQ(seen.userChecked, (UINT)BST_CHECKED);
    EXPECT_EQ(seen.allChecked, (UINT)BST_UNCHECKED);
}

TEST_F(MenuChooser, ApplyGivesTheChosenFolderAndItsProgramsFolder) {
    struct Case {
        const char* name;
        std::string menuDirText;
        std::vector<int> options;  // clicked in this order
        std::string selected;      // on opening, or after the last option
        const Strings& tree;
        std::string choose;  // selected by the user before Apply; "" keeps the selection
        std::string result;  // {user} and {common} stand for the Programs folders
    } cases[] = {
        {"a top-level folder named with a trailing backslash", "Chooser Games\\", {}, "Chooser Games", kUserTree, "",
         "Chooser Games|{user}"},
        {"a deep folder", "Chooser Deep\\A\\B\\C", {}, "Chooser Deep\\A\\B\\C", kUserTree, "",
         "Chooser Deep\\A\\B\\C|{user}"},
        {"the longest leading part that the tree has", "Chooser Deep\\A\\Other", {}, "Chooser Deep\\A", kUserTree, "",
         "Chooser Deep\\A|{user}"},
        // Chess hangs below the folder sorted before it.
        {"a subfolder of Games is shown below Games 2", "Chooser Games\\Chess", {}, "Chooser Games", kUserTree,
         "Chooser Games 2\\Chess", "Chooser Games 2\\Chess|{user}"},
        {"a hidden system folder", "", {}, "", kUserTree, "Chooser Games 2", "Chooser Games 2|{user}"},
        {"the folders of all users", "Chooser Games", {kAllUsers}, "", kCommonTree, "Chooser Shared\\Docs",
         "Chooser Shared\\Docs|{common}"},
        {"all users and back", "", {kAllUsers, kCurrentUser}, "", kUserTree, "Chooser Deep\\A",
         "Chooser Deep\\A|{user}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string selected = "unread";
        Strings tree;
        bool otherScopeShown = true;
        std::string result = Choose(c.menuDirText, [&](HWND window) {
            HWND control = GetDlgItem(window, kTree);
            // A click that rebuilds the tree returns once it is rebuilt.
            for (int option : c.options) SendDlgItemMessageA(window, option, BM_CLICK, 0, 0);
            selected = SelectedPath(control);
            tree = TreeLines(control);
            const Strings& other = &c.tree == &kUserTree ? kCommonTree : kUserTree;
            otherScopeShown = !LinesFrom(tree, other[0], 1).empty();
            if (!c.choose.empty())
                SendMessageA(control, TVM_SELECTITEM, TVGN_CARET, (LPARAM)ItemOfPath(control, c.choose));
            Click(window, kApply);
            WaitClosed(window);
        });
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(LinesFrom(tree, c.tree[0], c.tree.size()), c.tree);
        EXPECT_FALSE(otherScopeShown);
        std::string expected = c.result;
        for (auto [field, folder] : {std::pair{"{user}", userPrograms}, std::pair{"{common}", commonPrograms}})
            if (size_t at = expected.find(field); at != std::string::npos) expected.replace(at, strlen(field), folder);
        EXPECT_EQ(result, expected);
    }
}

TEST_F(MenuChooser, KeyboardMovesFromTheTreeAndEnterApplies) {
    std::vector<int> focus;
    std::string selected;
    std::string result = Choose("Chooser Games", [&](HWND window) {
        SetForegroundWindow(window);
        HWND tree = GetDlgItem(window, kTree);
        WaitUntil([&] { return FocusedId(window) == kTree; }, 5000);
        Key(VK_DOWN);
        WaitUntil([&] { return SelectedPath(tree) == "Chooser Games 2"; }, 5000);
        selected = SelectedPath(tree);
        for (int i = 0; i < 3; ++i) {
            int before = FocusedId(window);
            Key(VK_TAB);
            WaitUntil([&] { return FocusedId(window) != before; }, 5000);
            focus.push_back(FocusedId(window));
        }
        Key(VK_RETURN);
        WaitClosed(window);
    });
    EXPECT_EQ(selected, "Chooser Games 2");
    // Down to the options and Apply, and round to the tree again.
    EXPECT_EQ(focus, (std::vector<int>{kCurrentUser, kApply, kTree}));
    EXPECT_EQ(result, "Chooser Games 2|" + userPrograms);
}

TEST_F(MenuChooser, ApplyWithoutAFolderSaysSoAndEndsWithoutAChoice) {
    struct Case {
        const char* name;
        std::string menuDirText;
        std::vector<int> options;
    } cases[] = {
        {"the wizard names no folder of the tree", "Widget", {}},
        {"letter case counts", "chooser games", {}},
        {"a scope chosen again selects nothing", "Chooser Games", {kAllUsers, kCurrentUser}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxSeen box;
        bool boxSeen = false, errorIcon = false;
        std::string result = Choose(c.menuDirText, [&](HWND window) {
            for (int option : c.options) SendDlgItemMessageA(window, option, BM_CLICK, 0, 0);
            Click(window, kApply);
            boxSeen = WaitForMessageBox(box, 5000);
            if (!boxSeen) return;
            errorIcon = IconOf(box.window) == LoadIconA(nullptr, IDI_HAND);
            Answer(box, IDOK);
            WaitClosed(window);
        });
        ASSERT_TRUE(boxSeen);
        EXPECT_EQ(box.caption, " Select Start Menu Folder");
        EXPECT_EQ(box.text, "No valid start menu folder.");
        EXPECT_TRUE(errorIcon);
        EXPECT_EQ(result, "");
    }
}

}  // namespace
