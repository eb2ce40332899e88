// Shell links and the start-menu folder, read back through the shell's own link object.
#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "integration/shortcuts.h"
#include "setup/setup_state.h"
#include "test_support.h"
#include "windows_support.h"
#include "texts/text_table.h"

namespace {

// The target as the shell's link object keeps it: it may normalise separators or, where it does
// not know web addresses, resolve an address like a relative file name.
std::string ShellStoredPath(const std::string& target) {
    std::string stored;
    // The result is kept so that CoUninitialize is called only when this call succeeded; S_OK and
    // S_FALSE both need it.
    HRESULT com = CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link))) {
        char text[MAX_PATH] = {};
        link->SetPath(target.c_str());
        // SLGP_RAWPATH returns the path as stored, without expanding environment strings.
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        // If the link object cannot be created, stored stays empty.
        stored = text;
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return stored;
}

std::string AsString(const Str& text) { return text.c_str(); }

// With an error_code, a missing folder gives an empty set instead of throwing.
std::set<std::string> LinkNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code missing;
    for (const auto& item : fs::directory_iterator(folder, missing))
        if (item.path().extension() == ".lnk") names.insert(item.path().filename().string());
    return names;
}

TEST(CreateShortcutTest, WritesEveryField) {
    ScratchDir dir;
    std::string target = dir.text() + "demo.exe";
    std::string icon = dir.text() + "demo.ico";
    WriteText(target, "program");
    WriteText(icon, "icons");
    std::string linkPath = dir.text() + "Demo.lnk";
    // The low byte is the key 'D' and the high byte holds the modifiers, Ctrl+Alt.
    WORD hotkey = MAKEWORD('D', HOTKEYF_CONTROL | HOTKEYF_ALT);

    // The arguments are: target, link path, working folder, arguments, show command, description,
    // hotkey, icon file, icon index.
    EXPECT_TRUE(CreateShortcut(target.c_str(), linkPath.c_str(), dir.text().c_str(), "/fast \"two words\"",
                               SW_SHOWMAXIMIZED, "Demo program", hotkey, icon.c_str(), 2));

    std::optional<LinkFields> link = ReadLink(linkPath);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, target);
    EXPECT_EQ(link->arguments, "/fast \"two words\"");
    EXPECT_EQ(link->workingDirectory, dir.text());
    EXPECT_EQ(link->iconFile, icon);
    EXPECT_EQ(link->iconIndex, 2);
    EXPECT_EQ(link->showCommand, SW_SHOWMAXIMIZED);
    EXPECT_EQ(link->description, "Demo program");
    EXPECT_EQ(link->hotkey, hotkey);
}

TEST(CreateShortcutTest, IconMarkerTakesTheTargetAndIndexMinusOneCountsAsZero) {
    struct Case {
        const char* iconFile;  // relative to the scratch folder, except the marker
        int32_t index;
        const char* expectedFile;  // "" for the target
        int expectedIndex;
    };
    const Case cases[] = {
        {"|", -1, "", 0},
        {"|", 3, "", 3},
        {"other.ico", -1, "other.ico", 0},
        {"other.ico", -2, "other.ico", -2},
    };
    ScratchDir dir;
    std::string target = dir.text() + "demo.exe";
    WriteText(target, "program");
    WriteText(dir.path() / "other.ico", "icons");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.iconFile) + " " + std::to_string(c.index));
        // The marker "|" is passed as it is; the other icon names are made absolute in the scratch
        // folder.
        std::string iconFile = std::string(c.iconFile) == "|" ? "|" : dir.text() + c.iconFile;
        // Every case writes to the same link path, so each case replaces the previous link.
        std::string linkPath = dir.text() + "Demo.lnk";
        CreateShortcut(target.c_str(), linkPath.c_str(), "", "", SW_SHOWNORMAL, "", 0, iconFile.c_str(), c.index);
        std::optional<LinkFields> link = ReadLink(linkPath);
        ASSERT_TRUE(link);
        // An empty expected file means the icon must be the target itself.
        EXPECT_EQ(link->iconFile, *c.expectedFile ? dir.text() + c.expectedFile : target);
        EXPECT_EQ(link->iconIndex, c.expectedIndex);
    }
}

TEST(CreateShortcutTest, ReplacesAnExistingLinkWhole) {
    ScratchDir dir;
    std::string first = dir.text() + "first.exe";
    std::string second = dir.text() + "second.exe";
    WriteText(first, "program");
    WriteText(second, "program");
    std::string linkPath = dir.text() + "Demo.lnk";
    // The first link sets every field, so any field not reset by the second call would show.
    CreateShortcut(first.c_str(), linkPath.c_str(), dir.text().c_str(), "/old", SW_SHOWMINIMIZED, "old link",
                   MAKEWORD('O', HOTKEYF_ALT), first.c_str(), 4);

    // The second call passes only defaults; every old field must be gone, not merged.
    EXPECT_TRUE(CreateShortcut(second.c_str(), linkPath.c_str(), "", "", SW_SHOWNORMAL, "", 0, "|", -1));

    std::optional<LinkFields> link = ReadLink(linkPath);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, second);
    EXPECT_EQ(link->arguments, "");
    EXPECT_EQ(link->workingDirectory, "");
    EXPECT_EQ(link->iconFile, second);
    EXPECT_EQ(link->iconIndex, 0);
    EXPECT_EQ(link->showCommand, SW_SHOWNORMAL);
    EXPECT_EQ(link->description, "");
    EXPECT_EQ(link->hotkey, 0);
}

TEST(CreateShortcutTest, MissingTargetIsStoredAsWritten) {
    ScratchDir dir;
    std::string target = dir.text() + "not installed yet.exe";
    std::string linkPath = dir.text() + "Demo.lnk";

    // The target does not exist, yet the call succeeds and the path is kept as written.
    EXPECT_TRUE(CreateShortcut(target.c_str(), linkPath.c_str(), "", "", SW_SHOWNORMAL, "", 0, "|", -1));

    std::optional<LinkFields> link = ReadLink(linkPath);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, target);
}

TEST(CreateShortcutTest, LinkIntoAMissingFolderIsNotWrittenAndSaysSo) {
    ScratchDir dir;
    std::string target = dir.text() + "demo.exe";
    WriteText(target, "program");
    fs::path folder = dir.path() / "missing";

    // The call fails and must not create the missing folder.
    EXPECT_FALSE(CreateShortcut(target.c_str(), (folder.string() + "\\Demo.lnk").c_str(), "", "", SW_SHOWNORMAL, "",
                                0, "|", -1));

    EXPECT_FALSE(fs::exists(folder));
}

// The caller's COM state survives: a thread without COM is left without it, a thread with COM in
// either mode keeps it.
TEST(CreateShortcutTest, LeavesTheThreadsComStateAsItFoundIt) {
    struct Case {
        const char* name;
        std::optional<DWORD> callerMode;  // nothing: the thread has not initialised COM
    };
    const Case cases[] = {
        {"no COM", std::nullopt},
        {"apartment", COINIT_APARTMENTTHREADED},
        {"multi-threaded", COINIT_MULTITHREADED},
    };
    ScratchDir dir;
    std::string target = dir.text() + "demo.exe";
    WriteText(target, "program");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string linkPath = dir.text() + c.name + ".lnk";
        bool created = false;
        HRESULT afterwards = E_FAIL;
        // Each case runs on a new thread, so its COM state starts from nothing.
        std::thread caller([&] {
            if (c.callerMode) CoInitializeEx(nullptr, *c.callerMode);
            created = CreateShortcut(target.c_str(), linkPath.c_str(), "", "", SW_SHOWNORMAL, "", 0, "|", -1);
            // The probe uses the caller's own mode, or apartment when the caller had none, because
            // a different mode would not yield S_OK or S_FALSE.
            DWORD probeMode = c.callerMode.value_or(COINIT_APARTMENTTHREADED);
            afterwards = CoInitializeEx(nullptr, probeMode);
            // Balances the probe's successful initialisation.
            if (SUCCEEDED(afterwards)) CoUninitialize();
            // Balances the caller's own initialisation, so the thread ends as it started.
            if (c.callerMode) CoUninitialize();
        });
        caller.join();
        EXPECT_TRUE(created);
        EXPECT_TRUE(ReadLink(linkPath));
        // S_OK: COM was not initialised on the thread any more; S_FALSE: it still was.
        EXPECT_EQ(afterwards, c.callerMode ? S_FALSE : S_OK);
    }
}

// An expected start-menu entry. "$I" at the start of a path stands for the installation directory;
// an empty icon file stands for the target.
struct ExpectedEntry {
    std::string linkName;
    std::string target;
    std::string workingDirectory;
    std::string arguments;
    std::string iconFile;
};

struct StartMenuCase {
    const char* name;
    // An empty progExe means no program link is expected.
    const char* progExe;
    const char* setupIni;
    std::vector<ExpectedEntry> entries;
    // The value state.run.AddExe must hold after the shortcuts are made.
    const char* addExe;
};

// The homepage link's icon file, compared as written, without "$I" expansion.
const char kUrlIcon[] = "C:\\WINDOWS\\system32\\url.dll";

class StartMenuTest : public ::testing::Test {
protected:
    StartMenuTest() {
        installDir = dir.text() + "Program Files\\Demo\\";
        fs::create_directories(installDir);
        // Only the path is set here; each test writes setup.ini itself.
        state.paths.SetupIniPath = (dir.text() + "setup.ini").c_str();
        state.paths.InstallDir = installDir.c_str();
        // Two levels that do not exist yet.
        startMenuFolder = dir.path() / "Start Menu" / "Demo Group";
        state.paths.StartMenuPath = (startMenuFolder.string() + "\\").c_str();
        state.config.ProgLink = "Demo";
        state.config.ProgParameter = "/fast";
        // A stale value, so the tests see that creation replaces it: cases without an Exe key
        // expect it empty.
        state.run.AddExe = "left from before.exe";
        TextTableCreate(state.run.texts, "Demo", "1.0");
        // The texts are padded with blanks; the link names come out trimmed, as "Remove.lnk" and
        // "Manual.lnk".
        state.run.texts.entries[(uint32_t)Text::Install_Uninstall] = "  Remove  ";
        state.run.texts.entries[(uint32_t)Text::Install_Help] = " Manual";
    }

    std::string Expand(const std::string& path) const {
        // rfind at position 0 acts as a starts-with test. For example, "$Itools\\" becomes
        // installDir + "tools\\"; other paths are returned unchanged.
        return path.rfind("$I", 0) == 0 ? installDir + path.substr(2) : path;
    }

    ScratchDir dir;
    std::string installDir;
    fs::path startMenuFolder;
    SetupState state;
};

TEST_F(StartMenuTest, CreatesTheEntriesThatSetupIniAsksFor) {
    // Each case gives ProgExe, the setup.ini text and the exact links expected. For example,
    // IUpdater=256 keeps low byte 0, so no updater link is made, while Unistall=257 keeps 1 and
    // makes one. In the last case, Remove.exe's link is overwritten by the uninstaller's
    // Remove.lnk.
    const StartMenuCase cases[] = {
        {"all six entries", "demo.exe",
         "[StartMenue]\r\nHelp=doc\\demo.chm\r\nURL=http://www.example.com/\r\nExe=tools\\Viewer.exe\r\n"
         "IUpdater=1\r\nUnistall=1\r\n",
         {{"Demo.lnk", "$Idemo.exe", "$I", "/fast", ""},
          {"Viewer.lnk", "$Itools\\Viewer.exe", "$Itools\\", "", ""},
          {"Manual.lnk", "$Idoc\\demo.chm", "$I", "", ""},
          {"Homepage.lnk", "http://www.example.com/", "", "", kUrlIcon},
          {"InternetUpdater.lnk", "$IqbIUpdater.exe", "$I", "", ""},
          {"Remove.lnk", "$IUninstall.exe", "$I", "", ""}},
         "tools\\Viewer.exe"},
        {"no program and no group", "", "[Other]\r\nExe=other.exe\r\nUnistall=1\r\n", {}, ""},
        {"program only", "demo.exe", "", {{"Demo.lnk", "$Idemo.exe", "$I", "/fast", ""}}, ""},
        {"additional program named up to its first dot", "", "[StartMenue]\r\nExe=Viewer.Pro.exe\r\n",
         {{"Viewer.lnk", "$IViewer.Pro.exe", "$I", "", ""}}, "Viewer.Pro.exe"},
        {"additional program in a folder written with a slash", "", "[StartMenue]\r\nExe=tools/Viewer.exe\r\n",
         {{"Viewer.lnk", "$Itools/Viewer.exe", "$Itools/", "", ""}}, "tools/Viewer.exe"},
        {"Uninstall is not the key that asks for the uninstaller", "", "[StartMenue]\r\nUninstall=1\r\n", {}, ""},
        {"switches keep only their low byte", "", "[StartMenue]\r\nIUpdater=256\r\nUnistall=257\r\n",
         {{"Remove.lnk", "$IUninstall.exe", "$I", "", ""}}, ""},
        {"a later entry replaces an earlier one of the same name", "",
         "[StartMenue]\r\nExe=Remove.exe\r\nUnistall=1\r\n", {{"Remove.lnk", "$IUninstall.exe", "$I", "", ""}},
         "Remove.exe"},
    };
    for (const StartMenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.path() / "Start Menu");
        WriteText(state.paths.SetupIniPath.c_str(), c.setupIni);
        // An empty ProgExe means no main program link.
        state.config.ProgExe = c.progExe;

        CreateStartMenuShortcuts(state);

        EXPECT_TRUE(fs::is_directory(startMenuFolder));
        EXPECT_EQ(AsString(state.run.AddExe), c.addExe);
        std::set<std::string> expectedNames;
        for (const ExpectedEntry& entry : c.entries) {
            SCOPED_TRACE(entry.linkName);
            expectedNames.insert(entry.linkName);
            std::optional<LinkFields> link = ReadLink((startMenuFolder / entry.linkName).string());
            ASSERT_TRUE(link);
            // The expected target goes through the shell's link object as well, since it may store
            // a web address or a path differently from how it was written.
            EXPECT_EQ(link->target, ShellStoredPath(Expand(entry.target)));
            EXPECT_EQ(link->workingDirectory, Expand(entry.workingDirectory));
            EXPECT_EQ(link->arguments, entry.arguments);
            // An empty expected icon means the expanded target.
            EXPECT_EQ(link->iconFile, entry.iconFile.empty() ? Expand(entry.target) : entry.iconFile);
            EXPECT_EQ(link->iconIndex, 0);
            EXPECT_EQ(link->showCommand, SW_SHOWNORMAL);
            EXPECT_EQ(link->description, "");
            EXPECT_EQ(link->hotkey, 0);
        }
        // The exact set of names catches any extra link, not just missing ones.
        EXPECT_EQ(LinkNamesIn(startMenuFolder), expectedNames);
    }
}

TEST_F(StartMenuTest, LinkPathsUseTheTrimmedTextsAndTheAdditionalProgramsName) {
    // The link is named after the part of the file name before its first dot, with the folder
    // dropped: "tools\\Viewer.Pro.exe" becomes "Viewer.lnk".
    state.run.AddExe = "tools\\Viewer.Pro.exe";
    // Blanks at either end are trimmed: "Web site " becomes "Web site.lnk" and "  Updates" becomes
    // "Updates.lnk".
    state.run.texts.entries[(uint32_t)Text::Install_Homepage] = "Web site ";
    state.run.texts.entries[(uint32_t)Text::StartMenu_IUpdater] = "  Updates";
    std::string folder = state.paths.StartMenuPath.c_str();

    // Only the paths are computed here; no link is written.
    StartMenuLinks links = StartMenuLinkPaths(state, state.config.ProgLink);

    EXPECT_EQ(AsString(links.program), folder + "Demo.lnk");
    EXPECT_EQ(AsString(links.addExe), folder + "Viewer.lnk");
    EXPECT_EQ(AsString(links.help), folder + "Manual.lnk");
    EXPECT_EQ(AsString(links.homepage), folder + "Web site.lnk");
    EXPECT_EQ(AsString(links.updater), folder + "Updates.lnk");
    EXPECT_EQ(AsString(links.uninstaller), folder + "Remove.lnk");
}

}  // namespace
