// The uninstaller's silent run (/Q): a product installed with the real setup program is removed
// again down to what the machine held before, files that the user made aside; and uninstall.dat
// files that point outside the product make it do less, never more.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "paths/special_folders.h"
#include "test_support.h"
#include "uninstall_list.h"
#include "window_driver.h"
#include "windows_support.h"

using namespace std::string_literals;

namespace {

// Both are prefixes: a product's uninstall entry follows the first under its GUID, and an
// extension's per-user Explorer key follows the second under '.' plus the extension.
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::string kFileExts = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// The uninstaller under test is taken from the folder above the test folder.
fs::path UninstallerBuilt() { return TestFolder().parent_path() / "Uninstall.exe"; }
// The same uninstaller with the test seams of the login (QB_SEAM_ADMIN and QB_SEAM_PASSWORD).
fs::path UninstallerWithSeams() { return TestFolder() / "Uninstall_seams.exe"; }

// The controls of the uninstaller's window.
enum UninstallControl { InfoLabel = 1, ProductLabel, MessageLabel, DeleteAllBox, ProgressList, StatusLabel, OkButton, CancelButton };
// The wizard's buttons.
enum WizardControl { NextButton = 6, InstallButton = 8, FinishButton = 9 };
// The caption the tests expect on the window and its boxes when the uninstall.dat written by the
// setup is used; the German tests wait for their own Titel instead.
const char kDefaultCaption[] = "uninstall Program";

// IsWindowVisible also checks the parents, so a control inside a hidden window counts as not
// shown.
bool Shows(HWND window, int id) { return IsWindowVisible(DescendantById(window, id)) != FALSE; }

// An uninstaller started without /Q, whose window the test drives; its run, with every program it
// starts, ends in `ended`. A test that fails half-way closes the window and any box on it.
struct WindowRun {
    // RunProcessTree runs on a thread of its own, so the test can drive the window while the
    // future waits for the uninstaller and everything it starts.
    explicit WindowRun(const fs::path& uninstaller)
        : ended(std::async(std::launch::async, RunProcessTree, "\"" + uninstaller.string() + "\"")) {}
    ~WindowRun() {
        // Only an unfinished run needs this. Each open box is cancelled, polling 200 ms at a time,
        // and then the window is closed, so the future's destructor, which waits for the run, does
        // not hang.
        if (ended.valid() && ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            MessageBoxSeen box;
            while (WaitForMessageBox(box, 200)) Answer(box, IDCANCEL);
            if (window) Close(window);
        }
    }
    // Waits for the window under this caption.
    bool Shown(const std::string& caption = kDefaultCaption) { return (window = WaitForWindow(caption)) != nullptr; }
    // Confirms, waits for the end of the removal, checks that Ready ends the run with `exitCode`.
    void RemoveAndClose(DWORD exitCode, const char* screenshot = nullptr) {
        // OK starts the removal.
        Click(window, OkButton);
        CloseAtTheEnd(exitCode, screenshot);
    }
    void CloseAtTheEnd(DWORD exitCode, const char* screenshot = nullptr) {
        // The OK button's text turning into Ready marks the end of the removal; up to 60 s are
        // allowed.
        ASSERT_TRUE(WaitUntil([&] { return ControlText(window, OkButton) == "Ready"; }, 60000));
        EXPECT_EQ(ControlText(window, StatusLabel), "Uninstalling completed.");
        EXPECT_TRUE(Shows(window, StatusLabel));
        EXPECT_FALSE(Shows(window, CancelButton));
        if (screenshot) Screenshot(window, screenshot);
        // Read before the last click, while the window still exists.
        lines = ListItems(GetDlgItem(window, ProgressList));
        Click(window, OkButton);
        // get() returns only after the whole process tree has ended, so the exit code is that of
        // the finished run.
        EXPECT_EQ(ended.get(), exitCode);
    }
    std::future<DWORD> ended;
    HWND window = nullptr;
    // The progress list at the end.
    std::vector<std::string> lines;
};

// Replaces every occurrence. The search resumes after the inserted text, so a replacement that
// contains from is never expanded again. Replaced("{dir}a{dir}", "{dir}", "C:\\P\\") gives
// "C:\\P\\aC:\\P\\".
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What a part of the machine holds: files with their contents, folders, registry keys and values.
using Snapshot = std::map<std::string, std::string>;

// Keys are full paths, values are the file text or <folder>. With the error_code overload a
// missing folder adds nothing instead of throwing.
void AddFolder(Snapshot& snapshot, const fs::path& folder) {
    std::error_code error;
    for (auto& item : fs::recursive_directory_iterator(folder, error)) {
        std::string name = item.path().string();
        snapshot[name] = item.is_directory() ? "<folder>" : ReadText(item.path());
    }
}

// Adds the key as <key>, each value under key|name as its type, a colon and its raw bytes, and
// then each subkey in turn; a key that does not open adds nothing. The default value shows up with
// an empty name after the '|'.
void AddKey(Snapshot& snapshot, HKEY root, const std::string& rootName, const std::string& keyPath) {
    HKEY key;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    std::string name = rootName + "\\" + keyPath;
    snapshot[name] = "<key>";
    char item[256];
    BYTE data[1024];
    for (DWORD i = 0;; ++i) {
        DWORD itemSize = sizeof item, dataSize = sizeof data, type = 0;
        if (RegEnumValueA(key, i, item, &itemSize, nullptr, &type, data, &dataSize) != ERROR_SUCCESS) break;
        snapshot[name + "|" + item] = std::to_string(type) + ":" + std::string((char*)data, dataSize);
    }
    // Subkey names are collected and the handle closed before recursing, so at most one handle per
    // level is open at a time.
    std::vector<std::string> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD itemSize = sizeof item;
        if (RegEnumKeyExA(key, i, item, &itemSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        subkeys.push_back(item);
    }
    RegCloseKey(key);
    for (const std::string& subkey : subkeys) AddKey(snapshot, root, rootName, keyPath + "\\" + subkey);
}

// The entries that differ, one a line, for the failure message.
std::string Differences(const Snapshot& expected, const Snapshot& actual) {
    std::ostringstream text;
    for (auto& [name, value] : expected)
        if (!actual.count(name)) text << "missing: " << name << "\n";
        else if (actual.at(name) != value) text << "changed: " << name << "\n";
    for (auto& [name, value] : actual)
        if (!expected.count(name)) text << "added: " << name << "\n";
    return text.str();
}

// Fails the test when the key cannot be created. The data size counts the terminating NUL, as
// REG_SZ data carries it.
void WriteRegistry(HKEY root, const std::string& keyPath, const char* name, const std::string& data) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)data.c_str(), (DWORD)data.size() + 1);
    RegCloseKey(key);
}

// Registry trees that a test made, removed whatever the uninstaller left.
void DeleteTree(HKEY root, const std::string& keyPath) { RegDeleteTreeA(root, keyPath.c_str()); }

// Entries in the temp folder whose names begin with qbun; rfind at position 0 is a prefix test.
// Comparing this list before and after a run shows whether one was left behind.
std::vector<std::string> LeftRemoverCopies() {
    std::vector<std::string> copies;
    for (auto& item : fs::directory_iterator(fs::temp_directory_path()))
        if (item.path().filename().string().rfind("qbun", 0) == 0) copies.push_back(item.path().string());
    return copies;
}

class UninstallRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus tick count keeps the GUID, the vendor key and the extension of each run
        // apart from those of earlier or parallel runs.
        id = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
        guid = "{0C0FFEE1-" + id + "}";
        // The extension is qb plus at most five digits.
        extension = "qb" + std::to_string(GetTickCount() % 100000);
        // Both are kept as text and used as prefixes: desktop + "Readme.lnk" names a file inside
        // the folder only if the returned text ends in a separator.
        desktop = GetSpecialFolder(0).c_str();
        programs = GetSpecialFolder(2).c_str();
        // The vendor's key is there before the product: the records remove the product's keys only.
        HKEY vendor;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ("Software\\QuillTest\\" + id).c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &vendor, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(vendor);
    }
    void TearDown() override {
        std::error_code ignored;
        // Removes whatever an installation may have left, whether the uninstaller ran or not.
        // Errors are ignored, so an already clean machine is no failure.
        for (const char* name : {"Quill Notes.lnk", "Readme.lnk"}) fs::remove(desktop + name, ignored);
        fs::remove_all(programs + "Quill Test", ignored);
        DeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey + guid);
        DeleteTree(HKEY_CURRENT_USER, "Software\\QuillTest\\" + id);
        DeleteTree(HKEY_CLASSES_ROOT, "." + extension);
        DeleteTree(HKEY_CLASSES_ROOT, extension + "_auto_file");
        DeleteTree(HKEY_CLASSES_ROOT, "Applications\\QuillNotes.exe");
        DeleteTree(HKEY_CURRENT_USER, kFileExts + "." + extension);
    }

    // Both below folders that the setup has to create, which go again with the product.
    fs::path vendor() const { return scratch.path() / "Vendor"; }
    fs::path shared() const { return scratch.path() / "Shared"; }
    // The installation folder lies one level below Vendor, and the data folder two below Shared.
    fs::path install() const { return vendor() / "Quill Notes"; }
    fs::path data() const { return shared() / "Quill" / "Data"; }

    // Program files in two folders, data files, the uninstaller and the file lists of uninstall.dat
    // as qbpack adds them, and user tasks that leave one record of every kind that the setup writes
    // on its silent path.
    void MakeProduct(const std::string& userTaskKeys = "") {
        fs::path program = scratch.path() / "program", dataFiles = scratch.path() / "data-files",
                 setup = scratch.path() / "setup";
        fs::create_directories(program);
        // The product's program is task_probe.exe under the name QuillNotes.exe; the tests start
        // it with sleep= to keep it running.
        fs::copy_file(TestFolder() / "task_probe.exe", program / "QuillNotes.exe");
        WriteText(program / "docs" / "readme.txt", "Read me first.");
        WriteBytes(program / "lib" / "deep" / "big.dll", RandomBytes(5000, 3));
        // A folder that holds no file: only the folder list names it.
        fs::create_directories(program / "logs");
        WriteText(dataFiles / "notes" / "welcome.txt", "Welcome");
        WriteText(dataFiles / "quill.db", "records");
        fs::create_directories(dataFiles / "templates" / "empty");
        // The data files are collected on their own, so AddUninstallFiles can write their separate
        // lists, and they are packed into data.pck.
        std::vector<PackSource> dataSources;
        std::string error;
        ASSERT_TRUE(CollectPackSources(dataFiles.string(), dataSources, error)) << error;
        WriteBytes(setup / "data.pck", PackageOf(dataFiles));
        // The lambda gets the program's sources and adds the built uninstaller and the file lists,
        // the data files' lists among them.
        WriteBytes(setup / "setup.pck", PackageOf(program, 0, [&](std::vector<PackSource>& sources) {
                       EXPECT_TRUE(AddUninstallFiles(sources, dataSources, UninstallerBuilt().string(), error)) << error;
                   }));
        WriteText(setup / "extra.txt", "copied by a task");
        // As the first test checks, these tasks make Readme.lnk on the desktop, Tools\Notes.lnk
        // and Web.lnk in the start menu folder, two values under the test's vendor key, an
        // association for the test extension, and extra\extra.txt in the installation folder.
        // Number=7 matches the count of these tasks.
        std::string tasks =
            "Task1=0|Readme|docs\\readme.txt|-1||\r\n"
            "Task2=1|Tools\\Notes|QuillNotes.exe|0||\r\n"
            "Task3=6|2147483649|Software\\QuillTest\\" + id + "\\Paths|Path|%InstallDir%\r\n"
            "Task4=6|2147483649|Software\\QuillTest\\" + id + "\\Shared|Path|%InstallDir%\r\n"
            "Task5=10|QuillNotes.exe|" + extension + "|Quill text|-1||\r\n"
            "Task6=5|extra.txt|extra.txt|%InstallDir%extra\\|\r\n"
            "Task7=3|Web|https://example.org|-1||\r\n";
        // userTaskKeys go into [UserTask] ahead of the tasks; this is where a test adds its own
        // entries such as Uninst1Prog.
        WriteText(setup / "setup.ini",
                  "[Settings]\r\nProgExe=QuillNotes.exe\r\nDefaultDir=" + install().string() + "\\\r\nDataDir=" +
                      data().string() +
                  "\r\n[Info]\r\nTitel=Quill Notes\r\nVersion=1.2\r\nGUID=" + guid +
                  "\r\n[StartMenue]\r\nDefaultDir=Quill Test\r\nHelp=docs\\readme.txt\r\nUnistall=1\r\n"
                  "[Task]\r\nDesktop=1\r\nStartMenu=1\r\nInstallData=AA\r\n[UserTask]\r\nNumber=7\r\n" + userTaskKeys + tasks);
        WriteSetupProgram(setup, scratch.path() / "QuillSetup.exe");
    }

    // Takes in every place the product touches: the two scratch trees, the desktop and start menu
    // folders, its uninstall entry, the whole test vendor tree and the keys of its extension. Two
    // snapshots are equal only if every path, key and value matches.
    Snapshot Take() const {
        Snapshot snapshot;
        for (const fs::path& folder : {vendor(), shared(), fs::path(desktop), fs::path(programs)})
            AddFolder(snapshot, folder);
        AddKey(snapshot, HKEY_LOCAL_MACHINE, "HKLM", kUninstallKey + guid);
        AddKey(snapshot, HKEY_CURRENT_USER, "HKCU", "Software\\QuillTest");
        AddKey(snapshot, HKEY_CURRENT_USER, "HKCU", kFileExts + "." + extension);
        for (const std::string& key : {"." + extension, extension + "_auto_file", "Applications\\QuillNotes.exe"s})
            AddKey(snapshot, HKEY_CLASSES_ROOT, "HKCR", key);
        return snapshot;
    }

    DWORD Install() {
        // /P: gets install(), the same folder that setup.ini names as DefaultDir; /Q keeps the run
        // silent.
        return FinishProcess(StartProcess("\"" + (scratch.path() / "QuillSetup.exe").string() + "\" /Q \"/P:" +
                                          install().string() + "\""));
    }
    // RunProcessTree also waits for the programs the uninstaller starts, so a snapshot taken
    // afterwards sees the finished removal.
    DWORD Uninstall() { return RunProcessTree("\"" + (install() / "Uninstall.exe").string() + "\" /Q"); }

    // Through the wizard's pages: welcome, settings, install, finish.
    void InstallThroughWizard() {
        // Next is clicked until Install shows, at most four times; then Install, and Finish once
        // it appears within 60 s. Each wait fails the test instead of hanging.
        HANDLE setup = StartProcess("\"" + (scratch.path() / "QuillSetup.exe").string() + "\"");
        ASSERT_TRUE(setup);
        // The wizard's caption is a space followed by the Titel and Version from setup.ini.
        HWND wizard = WaitForWindow(" Quill Notes 1.2");
        ASSERT_TRUE(wizard);
        for (int page = 1; page < 5 && !Shows(wizard, InstallButton); ++page) {
            ASSERT_TRUE(WaitUntil([&] { return Shows(wizard, NextButton); }, 5000));
            SendMessageA(DescendantById(wizard, NextButton), BM_CLICK, 0, 0);
        }
        ASSERT_TRUE(WaitUntil([&] { return Shows(wizard, InstallButton); }, 5000));
        SendMessageA(DescendantById(wizard, InstallButton), BM_CLICK, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return Shows(wizard, FinishButton); }, 60000));
        SendMessageA(DescendantById(wizard, FinishButton), BM_CLICK, 0, 0);
        EXPECT_EQ(FinishProcess(setup), 0u);
    }

    // Files of the user's beside the product's, which stay with their folders unless DelAll is
    // ticked (which reaches the installation directory only).
    void AddUsersFiles(Snapshot& expected) {
        // Each user file is written and also expected afterwards.
        for (const fs::path& mine :
             {install() / "my notes.txt", install() / "lib" / "deep" / "mine.txt", data() / "notes" / "mine.txt"}) {
            WriteText(mine, "the user's");
            expected[mine.string()] = "the user's";
        }
        // Every folder that must stay to hold a user file is expected too; docs and the templates
        // folders hold nothing of the user's, so they must go.
        for (const fs::path& folder : {install(), install() / "lib", install() / "lib" / "deep", shared() / "Quill",
                                       data(), data() / "notes"})
            expected[folder.string()] = "<folder>";
    }

    ScratchDir scratch;
    std::string id, guid, extension, desktop, programs;
};

TEST_F(UninstallRun, LeavesTheMachineAsBeforeButForTheUsersFiles) {
    // A key that the product shares keeps the values of others.
    WriteRegistry(HKEY_CURRENT_USER, "Software\\QuillTest\\" + id + "\\Shared", "Other", "theirs");
    MakeProduct();
    Snapshot before = Take();

    ASSERT_EQ(Install(), 0u);
    // The installation folder with its trailing backslash is what the registry tasks' %InstallDir%
    // must expand to.
    std::string installDir = install().string() + "\\";
    ASSERT_TRUE(fs::exists(install() / "Uninstall.exe"));
    ASSERT_TRUE(fs::exists(install() / "extra" / "extra.txt"));
    ASSERT_TRUE(fs::exists(desktop + "Readme.lnk"));
    ASSERT_TRUE(fs::exists(programs + "Quill Test\\Tools\\Notes.lnk"));
    ASSERT_TRUE(fs::exists(programs + "Quill Test\\Web.lnk"));
    ASSERT_EQ(RegistryValue(HKEY_CURRENT_USER, "Software\\QuillTest\\" + id + "\\Paths", "Path"), installDir);
    ASSERT_TRUE(RegistryValue(HKEY_CLASSES_ROOT, "." + extension, nullptr));
    // The installation must have changed something, or the final comparison would prove nothing.
    ASSERT_NE(Take(), before);
    // The shell finds the program for a document of the associated type.
    fs::path document = scratch.path() / ("letter." + extension);
    WriteText(document, "Dear reader");
    char opener[MAX_PATH] = {};
    // FindExecutableA returns a value above 32 on success, and the opener must be the installed
    // program, which shows that the association works.
    EXPECT_GT((INT_PTR)FindExecutableA(document.string().c_str(), nullptr, opener), 32);
    EXPECT_EQ(fs::path(opener), install() / "QuillNotes.exe");

    Snapshot expected = before;
    AddUsersFiles(expected);

    // Compared after the run, so an earlier leftover is not blamed on this one.
    std::vector<std::string> copiesBefore = LeftRemoverCopies();
    EXPECT_EQ(Uninstall(), 0u);
    Snapshot after = Take();
    // On failure, Differences lists each missing, changed or added entry.
    EXPECT_EQ(after, expected) << Differences(expected, after);
    EXPECT_EQ(LeftRemoverCopies(), copiesBefore);
}

TEST_F(UninstallRun, RemovesItsFolderWhenNothingIsLeftAfterAReinstallToo) {
    MakeProduct();
    // Neither tree exists yet, so the setup has to create Vendor and Shared and record them as
    // created.
    ASSERT_FALSE(fs::exists(vendor()));
    ASSERT_FALSE(fs::exists(shared()));
    // The second installation finds the folders there and keeps the file its copy task made
    // (a silent run keeps an existing file): the record of what the first one made stays.
    for (const char* run : {"first installation", "reinstallation"}) {
        SCOPED_TRACE(run);
        ASSERT_EQ(Install(), 0u);
        ASSERT_EQ(ReadText(data() / "notes" / "welcome.txt"), "Welcome");
        ASSERT_TRUE(fs::is_directory(data() / "templates" / "empty"));
        std::string recorded = ReadText(install() / "uninstall.dat");
        // The reinstallation must keep these lines, matched with the written file's exact ' = '
        // spacing and trailing backslash.
        EXPECT_NE(recorded.find("ProgDirCreated = " + vendor().string() + "\\\r\n"), std::string::npos) << recorded;
        EXPECT_NE(recorded.find("DataDirCreated = " + shared().string() + "\\\r\n"), std::string::npos) << recorded;
    }
    EXPECT_EQ(Uninstall(), 0u);
    // The folders that the setup created go too, and no further: the one above them was there.
    EXPECT_FALSE(fs::exists(vendor()));
    EXPECT_FALSE(fs::exists(shared()));
    // The scratch folder above the created ones must remain.
    EXPECT_TRUE(fs::is_directory(scratch.path()));
}

TEST_F(UninstallRun, KeepsTheFoldersThatWereThereBefore) {
    MakeProduct();
    // Shared\Quill exists before the installation and Vendor holds another file, so both must
    // survive while the installation and data folders go.
    fs::create_directories(shared() / "Quill");
    WriteText(vendor() / "other product.txt", "theirs");
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(fs::exists(install()));
    EXPECT_FALSE(fs::exists(data()));
    EXPECT_EQ(ReadText(vendor() / "other product.txt"), "theirs");
    EXPECT_TRUE(fs::is_directory(shared() / "Quill"));
}

TEST_F(UninstallRun, TheWindowRemovesWhatTheWizardInstalled) {
    MakeProduct();
    Snapshot before = Take();
    InstallThroughWizard();
    ASSERT_TRUE(fs::exists(install() / "Uninstall.exe"));
    ASSERT_TRUE(fs::exists(desktop + "Readme.lnk"));
    Snapshot expected = before;
    AddUsersFiles(expected);

    WindowRun run(install() / "Uninstall.exe");
    ASSERT_TRUE(run.Shown());
    EXPECT_EQ(ControlText(run.window, InfoLabel), "Remove the following Program from your computer:");
    EXPECT_EQ(ControlText(run.window, ProductLabel), "Quill Notes    Version 1.2");
    EXPECT_EQ(ControlText(run.window, MessageLabel), "Program files And registry entries will be removed.");
    EXPECT_EQ(ControlText(run.window, DeleteAllBox), "Delete all(!) files in the directory (including user files).");
    EXPECT_EQ(SendMessageA(GetDlgItem(run.window, DeleteAllBox), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(ControlText(run.window, OkButton), "OK");
    EXPECT_EQ(ControlText(run.window, CancelButton), "Cancel");
    // The progress list stays hidden while the confirmation is shown.
    EXPECT_FALSE(Shows(run.window, ProgressList));
    Screenshot(run.window, "uninstall-1-confirm");

    run.RemoveAndClose(0, "uninstall-2-ready");
    // Each removed file appears in the progress list under its full path.
    for (const fs::path& gone : {install() / "QuillNotes.exe", install() / "docs" / "readme.txt", fs::path(desktop + "Readme.lnk")})
        EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), gone.string()), run.lines.end()) << gone;
    Snapshot after = Take();
    EXPECT_EQ(after, expected) << Differences(expected, after);
}

TEST_F(UninstallRun, DeleteAllTakesTheUsersFilesToo) {
    MakeProduct();
    Snapshot before = Take();
    ASSERT_EQ(Install(), 0u);
    // The user's files are collected apart, and only those under Shared are added to expected; the
    // ones in the installation folder must go with DelAll.
    Snapshot users, expected = before;
    AddUsersFiles(users);
    // DelAll reaches the installation directory only: the user's data file stays, with its folders.
    for (const auto& [name, value] : users)
        if (name.rfind(shared().string(), 0) == 0) expected[name] = value;

    WindowRun run(install() / "Uninstall.exe");
    ASSERT_TRUE(run.Shown());
    Click(run.window, DeleteAllBox);
    // The click can return before the box changes, so the test waits for BST_CHECKED before
    // confirming.
    ASSERT_TRUE(WaitUntil(
        [&] { return SendMessageA(GetDlgItem(run.window, DeleteAllBox), BM_GETCHECK, 0, 0) == BST_CHECKED; }, 5000));
    run.RemoveAndClose(0);
    // Vendor goes completely: with the user's files deleted, the created folder is left empty.
    EXPECT_FALSE(fs::exists(vendor()));
    Snapshot after = Take();
    EXPECT_EQ(after, expected) << Differences(expected, after);
}

TEST_F(UninstallRun, AsksToCloseTheRunningProductAndCancelRemovesNothing) {
    MakeProduct();
    ASSERT_EQ(Install(), 0u);
    // Keeps the installed program running for up to 60 s, so the uninstaller finds the product
    // running.
    HANDLE product = StartProcess("\"" + (install() / "QuillNotes.exe").string() + "\" sleep=60000");
    ASSERT_TRUE(product);
    Snapshot installed = Take();

    {
        // The first run is cancelled at the prompt and must end with 1, leaving the machine as
        // installed. Its scope ends before the second run starts.
        WindowRun run(install() / "Uninstall.exe");
        ASSERT_TRUE(run.Shown());
        Click(run.window, OkButton);
        MessageBoxSeen box;
        ASSERT_TRUE(WaitForMessageBox(box));
        EXPECT_EQ(box.caption, kDefaultCaption);
        // The two parts of the prompt are joined by a line break.
        EXPECT_EQ(box.text, "Close Program 'Quill Notes' first!\nThen press OK!");
        Answer(box, IDCANCEL);
        EXPECT_EQ(run.ended.get(), 1u);
        EXPECT_EQ(Take(), installed);
    }
    WindowRun run(install() / "Uninstall.exe");
    ASSERT_TRUE(run.Shown());
    Click(run.window, OkButton);
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    // The program is killed while the box waits, so the check made after OK finds the product
    // closed.
    TerminateProcess(product, 0);
    FinishProcess(product);
    // OK asks again; with the product closed the removal goes on.
    Answer(box, IDOK);
    run.RemoveAndClose(0);
    EXPECT_FALSE(fs::exists(install()));
}

TEST_F(UninstallRun, WaitsForNoOtherRunOfTheProduct) {
    MakeProduct();
    ASSERT_EQ(Install(), 0u);
    Snapshot installed = Take();
    // What a setup or uninstaller of this product holds while it runs.
    HANDLE otherRun = CreateMutexA(nullptr, TRUE, ("QuillboxRun." + guid).c_str());
    ASSERT_TRUE(otherRun);

    EXPECT_EQ(Uninstall(), 10u);
    HANDLE window = StartProcess("\"" + (install() / "Uninstall.exe").string() + "\"");
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, kDefaultCaption);
    EXPECT_EQ(box.text, "Another setup or uninstaller of this program is running. Wait until it has ended.");
    Answer(box, IDOK);
    EXPECT_EQ(FinishProcess(window), 10u);
    EXPECT_EQ(Take(), installed);

    // Once the mutex is released, the same silent run removes the product.
    CloseHandle(otherRun);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_FALSE(fs::exists(install()));
}

TEST_F(UninstallRun, RunsItsProgramsBeforeAndAfterTheRemoval) {
    fs::path log = scratch.path() / "probe.log";
    // The probe writes each start into this file, with its arguments, working folder and the files
    // beside it, which ReadProbeLog reads back.
    SetEnvironmentVariableA("QB_PROBE_LOG", log.string().c_str());
    // Put into the program folder before MakeProduct packs it, so cleanup.exe is installed as a
    // program file.
    WriteBytes(scratch.path() / "program" / "cleanup.exe", ReadBytes(TestFolder() / "task_probe.exe"));
    // Uninst1 and Uninst2 name the programs to run before and after the removal, each with its
    // parameter.
    MakeProduct("Uninst1Prog=cleanup.exe\r\nUninst1Param=before\r\nUninst2Prog=cleanup.exe\r\nUninst2Param=after\r\n");
    ASSERT_EQ(Install(), 0u);
    EXPECT_EQ(Uninstall(), 0u);
    // Cleared so that no later test logs into this file.
    SetEnvironmentVariableA("QB_PROBE_LOG", nullptr);

    std::vector<ProbeRecord> runs = ReadProbeLog(log);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["args"], "before");
    EXPECT_EQ(runs[1]["args"], "after");
    // Both in the product's folder; before the removal the product is whole, after it only the
    // program that runs is left of it, and then that goes too.
    EXPECT_EQ(runs[0]["cwd"], install().string());
    EXPECT_NE(runs[0]["files"].find("QuillNotes.exe|"), std::string::npos) << runs[0]["files"];
    // Each name in the files record is followed by '|'.
    EXPECT_EQ(runs[1]["files"], "Uninstall.exe|cleanup.exe|");
    EXPECT_FALSE(fs::exists(install()));
}

TEST_F(UninstallRun, KeepsAnAssociationThatAnotherProgramTookOver) {
    MakeProduct();
    ASSERT_EQ(Install(), 0u);
    std::string command = "\"C:\\Other\\other.exe\" \"%1\"";
    // An empty name sets the key's default value: the command another program wrote there after
    // the installation.
    WriteRegistry(HKEY_CLASSES_ROOT, "Applications\\QuillNotes.exe\\shell\\open\\command", "", command);
    EXPECT_EQ(Uninstall(), 0u);
    EXPECT_EQ(RegistryValue(HKEY_CLASSES_ROOT, "Applications\\QuillNotes.exe\\shell\\open\\command", nullptr), command);
    // The extension's own key must also stay while the command belongs to another program.
    EXPECT_TRUE(RegistryValue(HKEY_CLASSES_ROOT, "." + extension, nullptr));
}

TEST_F(UninstallRun, LeavesAFileInUseToTheRestart) {
    const char* pending = "System\\CurrentControlSet\\Control\\Session Manager";
    DWORD size = 0;
    // Skipped where renames are already pending, because the test deletes the whole value at the
    // end.
    if (RegGetValueA(HKEY_LOCAL_MACHINE, pending, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, nullptr,
                     &size) == ERROR_SUCCESS)
        GTEST_SKIP() << "restart operations are pending already";
    MakeProduct();
    ASSERT_EQ(Install(), 0u);
    fs::path program = install() / "QuillNotes.exe";
    // Share mode 0 opens the program exclusively, so the uninstaller cannot delete it now.
    HANDLE held = CreateFileA(program.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    // 3010 is the Windows code for a success that needs a restart; the rest of the product, docs
    // among it, goes at once.
    EXPECT_EQ(Uninstall(), 3010u);
    CloseHandle(held);
    EXPECT_TRUE(fs::exists(program));
    EXPECT_FALSE(fs::exists(install() / "docs"));
    std::string operations(4096, '\0');
    size = (DWORD)operations.size();
    ASSERT_EQ(RegGetValueA(HKEY_LOCAL_MACHINE, pending, "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
                           operations.data(), &size),
              ERROR_SUCCESS);
    // The held program must be scheduled by its path in PendingFileRenameOperations.
    EXPECT_NE(operations.find(program.string()), std::string::npos);
    // The value is removed, so no later restart acts on a file from a test that is over.
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, pending, "PendingFileRenameOperations");
}

TEST(UninstallProduct, RemovesNothingWhileTheProductRuns) {
    ScratchDir scratch;
    fs::path product = scratch.path() / "Product";
    std::string program = "QuillRunning" + std::to_string(GetCurrentProcessId()) + ".exe";
    fs::create_directories(product);
    fs::copy_file(TestFolder() / "task_probe.exe", product / program);
    fs::copy_file(UninstallerBuilt(), product / "Uninstall.exe");
    // A hand-written uninstall.dat whose ProgExe names the running program, and whose ProgDir is
    // the folder that holds the file.
    WriteText(product / "uninstall.dat", "[Settings]\r\nProgDir=" + scratch.text() + "Product\\\r\nProgExe=" + program +
                                             "\r\n[Files]\r\nFile1=" + program + "\r\n");
    HANDLE running = StartProcess("\"" + (product / program).string() + "\" sleep=30000");
    ASSERT_TRUE(running);

    // While the program runs, the silent run returns 6 and leaves the uninstaller and
    // uninstall.dat where they are.
    EXPECT_EQ(RunProcessTree("\"" + (product / "Uninstall.exe").string() + "\" /Q"), 6u);
    TerminateProcess(running, 0);
    FinishProcess(running);
    for (const char* name : {"Uninstall.exe", "uninstall.dat"}) EXPECT_TRUE(fs::exists(product / name)) << name;
}

// A product folder made by hand: own.txt, the uninstaller with the login's test seams, and an
// uninstall.dat whose texts are in another language.
class UninstallWindowTest : public ::testing::Test {
protected:
    // Clears the admin seam after each test, so it cannot reach the next one.
    void TearDown() override { SetEnvironmentVariableA("QB_SEAM_ADMIN", nullptr); }
    fs::path product() const { return scratch.path() / "Product"; }
    // Only the [Settings] lines vary. Each product gets own.txt, the seams build as Uninstall.exe,
    // and German texts under [Language].
    void Make(const std::string& settings) {
        WriteText(product() / "own.txt", "own");
        fs::copy_file(UninstallerWithSeams(), product() / "Uninstall.exe");
        WriteText(product() / "uninstall.dat",
                  "[Settings]\r\n" + settings + "\r\n[Files]\r\nFile1=own.txt\r\n[Language]\r\nTitel=Programm entfernen\r\n"
                  "Error=Entfernen nicht m\xF6glich.\r\nLogon=Als Administrator anmelden\r\nOK=Weiter\r\n");
    }
    ScratchDir scratch;
};

TEST_F(UninstallWindowTest, AnInstallationMadeUnderALoginAsksForOneAgain) {
    Make("ProgDir=" + product().string() + "\\\r\nLoginAdmin=1");
    // Set before the run starts, so the started uninstaller inherits the value in its environment.
    SetEnvironmentVariableA("QB_SEAM_ADMIN", "never");
    {
        WindowRun run(product() / "Uninstall.exe");
        ASSERT_TRUE(run.Shown("Programm entfernen"));
        EXPECT_EQ(ControlText(run.window, OkButton), "Weiter");
        Click(run.window, OkButton);
        HWND login = WaitForWindow(" Als Administrator anmelden");
        ASSERT_TRUE(login);
        Close(login);
        // Closing the login window ends the run with 1 and removes nothing.
        EXPECT_EQ(run.ended.get(), 1u);
        EXPECT_EQ(ReadText(product() / "own.txt"), "own");
    }
    WindowRun run(product() / "Uninstall.exe");
    ASSERT_TRUE(run.Shown("Programm entfernen"));
    Click(run.window, OkButton);
    HWND login = WaitForWindow(" Als Administrator anmelden");
    ASSERT_TRUE(login);
    // Control ids of the login window's user field, password field and button.
    const int userField = 62, passwordField = 64, loginButton = 65;
    SetControlText(login, userField, "admin");
    SetControlText(login, passwordField, "secret");
    // With the seam in place this login is accepted, and the removal runs to the end with 0 and
    // the folder gone.
    Click(login, loginButton);
    run.CloseAtTheEnd(0);
    EXPECT_FALSE(fs::exists(product()));
}

TEST_F(UninstallWindowTest, TheProductsMutexCountsAsTheProductRunning) {
    std::string mutexName = "QuillNotesRuns-" + std::to_string(GetCurrentProcessId());
    Make("ProgDir=" + product().string() + "\\\r\nMutexString=" + mutexName);
    // Merely holding a handle to the named mutex, without owning it, makes the uninstaller treat
    // the product as running: exit 6, and own.txt stays.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    ASSERT_TRUE(mutex);
    EXPECT_EQ(RunProcessTree("\"" + (product() / "Uninstall.exe").string() + "\" /Q"), 6u);
    EXPECT_EQ(ReadText(product() / "own.txt"), "own");
    CloseHandle(mutex);
    EXPECT_EQ(RunProcessTree("\"" + (product() / "Uninstall.exe").string() + "\" /Q"), 0u);
    EXPECT_FALSE(fs::exists(product()));
}

TEST_F(UninstallWindowTest, AProductThatCannotBeRemovedGetsTheErrorText) {
    // ProgDir is the scratch folder, not the folder of uninstall.dat, so the run stops with a box
    // carrying the German Error text and Titel, ends with 4 and keeps own.txt.
    Make("ProgDir=" + scratch.text());
    WindowRun run(product() / "Uninstall.exe");
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, "Programm entfernen");
    EXPECT_EQ(box.text, "Entfernen nicht m\xF6glich.");
    Answer(box, IDOK);
    EXPECT_EQ(run.ended.get(), 4u);
    EXPECT_EQ(ReadText(product() / "own.txt"), "own");
}

// uninstall.dat files that name something outside the product. The uninstaller lies in `folder`
// beside the file; {dir} is that folder, {scratch} the test's folder, {windows} the Windows folder.
struct HostileCase {
    const char* name;
    const char* folder;  // "product", "programfiles", "root", "users"
    const char* data;    // "" for none
    // 3 and 4 are the codes for a run refused as a whole; for any other code the product's own
    // files must be removed, as the checks at the end of the test show.
    DWORD exitCode;
};

// Each row becomes a test of its own. {foreign} is replaced as well, with the GUID of an uninstall
// entry that the test makes for another installation.
const HostileCase kHostileCases[] = {
    {"ProgDir is Program Files itself", "programfiles",
     "[Settings]\r\nProgDir={dir}\r\n[Files]\r\nFile1=own.txt\r\n", 4},
    {"ProgDir is a drive root", "root", "[Settings]\r\nProgDir={dir}\r\n[Files]\r\nFile1=own.txt\r\n", 4},
    {"ProgDir holds the profiles", "users", "[Settings]\r\nProgDir={dir}\r\n[Files]\r\nFile1=own.txt\r\n", 4},
    {"DataDir is the Windows folder", "product",
     "[Settings]\r\nProgDir={dir}\r\nDataDir={windows}\r\n[Files]\r\nFile1=own.txt\r\n", 4},
    {"programs to run outside the product", "product",
     "[Settings]\r\nProgDir={dir}\r\n[StartProg]\r\nBeforeUninst={windows}notepad.exe\r\nAfterUninst=..\\outside.txt\r\n"
     "[Files]\r\nFile1=own.txt\r\n", 9},
    {"ProgDir is not the folder of uninstall.dat", "product",
     "[Settings]\r\nProgDir={scratch}\r\n[Files]\r\nFile1=outside.txt\r\nFile2=Product\\own.txt\r\n", 4},
    {"no uninstall.dat", "product", "", 3},
    {"no ProgDir", "product", "[Files]\r\nFile1=own.txt\r\n", 3},
    {"entries that climb out", "product",
     "[Settings]\r\nProgDir={dir}\r\n[Files]\r\nFile1=..\\outside.txt\r\nFile2=..\\..\\Windows\\win.ini\r\n"
     "File3=sub\\..\\..\\outside.txt\r\nFile4=own.txt\r\n", 9},
    {"absolute entries", "product",
     "[Settings]\r\nProgDir={dir}\r\n[Files]\r\nFile1={scratch}outside.txt\r\nFile2={windows}win.ini\r\n"
     "File3=\\Windows\\win.ini\r\nFile4=own.txt\r\n", 9},
    {"a drive letter and a stream", "product",
     "[Settings]\r\nProgDir={dir}\r\n[Files]\r\nFile1=C:outside.txt\r\nFile2=own.txt:hidden\r\nFile3=own.txt\r\n", 9},
    {"records outside the product", "product",
     "[Settings]\r\nProgDir={dir}\r\n[UserTask]\r\nNumber=4\r\nTask1=5|{windows}win.ini\r\n"
     "Task2=0|{scratch}outside.txt\r\n"
     "Task3=5|{dir}..\\outside.txt\r\nTask4=77|{scratch}outside.txt\r\n[Files]\r\nFile1=own.txt\r\n", 9},
    {"the entry of another installation", "product",
     "[Settings]\r\nProgDir={dir}\r\nGUID={foreign}\r\n[Files]\r\nFile1=own.txt\r\n", 9},
    {"a created folder that is the drive root", "product",
     "[Settings]\r\nProgDir={dir}\r\nProgDirCreated=C:\\\r\n[Files]\r\nFile1=own.txt\r\n", 4},
    {"a created folder that is not above ProgDir", "product",
     "[Settings]\r\nProgDir={dir}\r\nProgDirCreated={scratch}Other\\\r\n[Files]\r\nFile1=own.txt\r\n", 4},
    {"a created folder that holds the Windows folder", "product",
     "[Settings]\r\nProgDir={dir}\r\nDataDir={windows}Quill\\\r\nDataDirCreated={windows}\r\n[Files]\r\n"
     "File1=own.txt\r\n", 4},
    {"data entries that climb out", "product",
     "[Settings]\r\nProgDir={dir}\r\nDataDir={dir}data\\\r\n[DataFiles]\r\nFile1=..\\..\\outside.txt\r\n"
     "File2={scratch}outside.txt\r\n[Files]\r\nFile1=own.txt\r\n", 9},
    {"data entries without a data directory", "product",
     "[Settings]\r\nProgDir={dir}\r\n[DataFiles]\r\nFile1=..\\outside.txt\r\n[Files]\r\nFile1=own.txt\r\n", 9},
};

// The UninstallString of that foreign entry, which must be unchanged afterwards.
const char kForeignCommand[] = "C:\\Other\\uninstall.exe";

class UninstallHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(UninstallHostile, TouchesNothingOutsideTheProduct) {
    const HostileCase& row = GetParam();
    ScratchDir scratch;
    std::string windows = GetSpecialFolder(-3).c_str();
    std::string profile = GetSpecialFolder(CSIDL_PROFILE).c_str();
    // Every choice of folder ends in a backslash, so {dir} expands to a directory prefix.
    std::string kind = row.folder, folder = (scratch.path() / "Product").string() + "\\";
    if (kind == "programfiles") folder = GetSpecialFolder(-6).c_str();
    if (kind == "root") folder = "C:\\";
    if (kind == "users") folder = fs::path(profile).parent_path().parent_path().string() + "\\";
    std::string foreign = "{0C0FFEE2-" + std::to_string(GetCurrentProcessId()) + "}";
    WriteRegistry(HKEY_LOCAL_MACHINE, kUninstallKey + foreign, "UninstallString", kForeignCommand);
    // Saved so that any change to win.ini shows up after the run.
    std::string winIni = ReadText(windows + "win.ini");
    WriteText(scratch.path() / "outside.txt", "not the product's");
    WriteText(folder + "own.txt", "own");
    fs::copy_file(UninstallerBuilt(), folder + "Uninstall.exe", fs::copy_options::overwrite_existing);
    // An empty data string leaves the folder without uninstall.dat.
    if (*row.data) {
        std::string data = Replaced(Replaced(Replaced(row.data, "{dir}", folder), "{scratch}", scratch.text()),
                                    "{windows}", windows);
        WriteText(folder + "uninstall.dat", Replaced(data, "{foreign}", foreign));
    }

    EXPECT_EQ(RunProcessTree("\"" + folder + "Uninstall.exe\" /Q"), row.exitCode);

    EXPECT_EQ(ReadText(scratch.path() / "outside.txt"), "not the product's");
    EXPECT_EQ(ReadText(windows + "win.ini"), winIni);
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey + foreign, "UninstallString"), kForeignCommand);
    // After exit 3 or 4 all three files must stay, uninstall.dat only if the row wrote one. After
    // any other code the product's own files must be gone while nothing outside was touched.
    bool refusedWhole = row.exitCode == 3 || row.exitCode == 4;
    EXPECT_EQ(fs::exists(folder + "own.txt"), refusedWhole);
    EXPECT_EQ(fs::exists(folder + "Uninstall.exe"), refusedWhole);
    EXPECT_EQ(fs::exists(folder + "uninstall.dat"), refusedWhole && *row.data);
    std::error_code ignored;
    // Explicit cleanup, because the folder may be Program Files or the drive root rather than
    // inside the scratch folder.
    for (const char* name : {"own.txt", "Uninstall.exe", "uninstall.dat"}) fs::remove(folder + name, ignored);
    DeleteTree(HKEY_LOCAL_MACHINE, kUninstallKey + foreign);
}

INSTANTIATE_TEST_SUITE_P(UninstallData, UninstallHostile, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                             std::string name;
                             // gtest accepts only letters, digits and underscores in a name, so
                             // every other character is dropped: "ProgDir is a drive root" becomes
                             // ProgDirisadriveroot.
                             for (const char* c = info.param.name; *c; ++c)
                                 if (isalnum((unsigned char)*c)) name += *c;
                             return name;
                         });

}  // namespace
