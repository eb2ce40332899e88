// The task list of setup.ini: what each task type leaves on the machine, and the uninstall records.
#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "integration/shortcuts.h"
#include "integration/task_list.h"
#include "paths/special_folders.h"
#include "setup/setup_state.h"
#include "test_support.h"
#include "windows_support.h"
#include "texts/text_table.h"
#include "window_driver.h"
#include "wizard/wizard_ui.h"
#include "base/exit_codes.h"

namespace {

// Names outside the scratch folder that the tests create, removed after every test.
const char kStartupLinkName[] = "QbTaskAgent";
// Created below the Program Files folder by a copy task with a relative destination folder;
// TearDown removes the whole folder with everything in it.
const char kCopyFolderName[] = "QbTaskCopy";
// Created below Program Files by SettingsKeyTasksFindTheirFile so that a relative settings file
// has a folder to land in; TearDown removes it again.
const char kSettingsFolderName[] = "QbTaskSettings";
// Below HKEY_CURRENT_USER; registry tasks write here, and TearDown deletes the whole tree so no
// value carries over into the next test.
const char kTestKey[] = "Software\\QuillboxTaskTest";
// DeleteAssociation builds every association key from this extension and kProgramName, so changing
// either one changes the keys that get cleaned up.
const char kExtension[] = "qbtask";
const char kProgramName[] = "qbtaskapp.exe";

// Copies the text of a Str into a std::string so that gtest can compare and print it.
std::string AsString(const Str& text) { return text.c_str(); }

// The next search starts after the inserted text, so a replacement that itself contains `from` is
// not expanded again. Example: replacing "{install}" in "{install}a;{install}b" makes two
// replacements and then stops.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Removes the four keys an association task can leave: the ".qbtask" key, the "qbtask_auto_file"
// type, the Applications entry of the program, and the per-user Explorer FileExts key. Each
// association case calls it first so that it starts with none of them.
void DeleteAssociation() {
    std::string fileType = std::string(kExtension) + "_auto_file";
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string(".") + kExtension).c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, fileType.c_str());
    RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("Applications\\") + kProgramName).c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER,
                   (std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\.") + kExtension)
                       .c_str());
}

// Answers every message box that shows up during a test and keeps what the boxes said, so that a
// run that asks where it should not fails instead of waiting for a user.
class BoxAnswerer {
public:
    // The watcher thread starts in the constructor. It is declared last among the members, so
    // done_, button_, lock_ and seen_ are already built when Watch first reads them.
    BoxAnswerer() : watcher_([this] { Watch(); }) {}
    // Watch checks done_ at least every 100 ms, so the join returns soon after the flag is set.
    ~BoxAnswerer() {
        done_ = true;
        watcher_.join();
    }
    // Applies to boxes that appear after the call. The atomic lets the test thread change it while
    // the watcher reads it. Until it is set, every box is answered with No.
    void AnswerWith(int button) { button_ = button; }
    // Hands over everything seen so far and leaves the list empty, so each call reports only the
    // boxes that came up since the previous one.
    std::vector<MessageBoxSeen> TakeSeen() {
        std::lock_guard<std::mutex> hold(lock_);
        return std::exchange(seen_, {});
    }

private:
    // A box is recorded before it is answered. By the time the task that showed it has returned,
    // it is already in seen_. The lock is held only for the push, so Answer never blocks TakeSeen.
    void Watch() {
        while (!done_) {
            MessageBoxSeen box;
            if (!WaitForMessageBox(box, 100)) continue;
            {
                std::lock_guard<std::mutex> hold(lock_);
                seen_.push_back(box);
            }
            Answer(box, button_);
        }
    }

    std::atomic<bool> done_{false};
    std::atomic<int> button_{IDNO};
    std::mutex lock_;
    std::vector<MessageBoxSeen> seen_;
    std::thread watcher_;
};

// Runs the task list against a SetupState whose folders all lie in a fresh scratch folder, with
// the wizard's real UI, while BoxAnswerer clicks away any box.
class TaskListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each folder must exist before a task runs, because shortcut and copy tasks write into
        // them.
        for (const char* folder : {"install", "data", "desktop", "start menu", "workspace"})
            fs::create_directories(scratch.path() / folder);
        state.paths.InstallDir = Folder("install").c_str();
        state.paths.DataDir = Folder("data").c_str();
        state.paths.DesktopDir = Folder("desktop").c_str();
        state.paths.StartMenuPath = Folder("start menu").c_str();
        state.paths.SetupTmpDir = Folder("workspace").c_str();
        // Run and WriteSetupIni put the [UserTask] group into this file, and RunTaskList reads its
        // tasks from here.
        state.paths.SetupIniPath = (Folder("workspace") + "setup.ini").c_str();
        TextTableCreate(state.run.texts, "Demo", "1.0");
        // The boxes and windows of an interactive run.
        state.run.ui = &MakeWizardUi(wizard, state);
        // The probe program that AddProbe puts in place writes its records to the file this
        // variable names; ReadProbeLog reads them back afterwards.
        SetEnvironmentVariableA("QB_PROBE_LOG", ProbeLog().string().c_str());
    }
    void TearDown() override {
        // A box that no case claimed with TakeSeen fails the test here, in whichever test it
        // appeared.
        EXPECT_TRUE(boxes.TakeSeen().empty()) << "a message box that no task should bring up";
        SetEnvironmentVariableA("QB_PROBE_LOG", nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestKey);
        DeleteAssociation();
        std::error_code ignored;
        // Everything that lives outside the scratch folder has to be removed by hand, since
        // ScratchDir cleans up only its own tree.
        fs::remove(Expand("{startup}") + kStartupLinkName + ".lnk", ignored);
        fs::remove_all(Expand("{programfiles}") + kCopyFolderName, ignored);
        fs::remove_all(Expand("{programfiles}") + kSettingsFolderName, ignored);
    }

    // scratch.text() already ends in a backslash, so Folder("install") yields "<scratch>install\"
    // and "{scratch}conf.ini" expands with no separator added.
    std::string Folder(const std::string& name) const { return scratch.text() + name + "\\"; }
    fs::path ProbeLog() const { return scratch.path() / "probe.log"; }

    // Folders written as {name} in tasks and expectations; every one ends with a backslash.
    std::string Expand(std::string text) const {
        // The names are replaced in this order; none of them contains another, so the order does
        // not change the result.
        const std::pair<const char*, std::string> folders[] = {
            {"{install}", Folder("install")},
            {"{data}", Folder("data")},
            {"{desktop}", Folder("desktop")},
            {"{startmenu}", Folder("start menu")},
            {"{workspace}", Folder("workspace")},
            {"{scratch}", scratch.text()},
            {"{startup}", AsString(GetSpecialFolder(kFolderStartup))},
            {"{system}", AsString(GetSpecialFolder(kFolderSystem))},
            {"{programfiles}", AsString(GetSpecialFolder(kFolderProgramFiles))},
        };
        for (const auto& [name, folder] : folders) text = ReplaceAll(text, name, folder);
        return text;
    }

    // Placeholders such as {scratch} are expanded before writing, so setup.ini holds real paths.
    void WriteSetupIni(const std::string& text) { WriteText(AsString(state.paths.SetupIniPath), Expand(text)); }

    // Runs the tasks as Task1, Task2, ... and returns the uninstall records.
    std::vector<std::string> Run(const std::vector<std::string>& tasks) {
        // Keys are numbered from 1, as the task list reads them. Example: {"0|A|x.exe", "7"}
        // writes "Number = 2", "Task1 = 0|A|x.exe" and "Task2 = 7".
        std::string ini = "[UserTask]\r\nNumber = " + std::to_string(tasks.size()) + "\r\n";
        for (size_t i = 0; i < tasks.size(); ++i) ini += "Task" + std::to_string(i + 1) + " = " + tasks[i] + "\r\n";
        WriteSetupIni(ini);
        // false: no header line is added to the progress list. Its records then come from
        // state.run.UninstallRecords, which the run starts afresh.
        RunTaskList(state, false);
        return Records();
    }

    std::vector<std::string> Records() const {
        std::vector<std::string> records;
        for (const Str& record : state.run.UninstallRecords) records.push_back(AsString(record));
        return records;
    }

    std::vector<std::string> ExpandAll(const std::vector<std::string>& texts) const {
        std::vector<std::string> expanded;
        for (const std::string& text : texts) expanded.push_back(Expand(text));
        return expanded;
    }

    // Overwriting lets a later case put a new probe at a path that an earlier case used.
    void AddProbe(const fs::path& path) {
        fs::create_directories(path.parent_path());
        fs::copy_file(TestFolder() / "task_probe.exe", path, fs::copy_options::overwrite_existing);
    }

    // scratch is built first, so the folders exist for the other members. boxes is built last and
    // destroyed first, so its watcher stops before the wizard and the state go away.
    ScratchDir scratch;
    SetupState state;
    WizardUi wizard;
    BoxAnswerer boxes;
};

// Fields are split at "|" and counted from 1. An index past the last field and an empty field both
// give "". Example: in "5|a||0", field 3 is "" and field 4 is "0".
TEST_F(TaskListTest, TaskFieldsAreNumberedFromOne) {
    struct Case {
        const char* task;
        uint32_t index;
        const char* field;
    };
    const Case cases[] = {
        {"0|Readme|readme.txt", 1, "0"}, {"0|Readme|readme.txt", 3, "readme.txt"}, {"0|Readme|readme.txt", 4, ""},
        {"5|a||0", 3, ""},               {"5|a||0", 4, "0"},                        {"|x", 1, ""},
        {"a|", 2, ""},                   {"", 1, ""},                               {"", 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsString(TaskField(c.task, c.index)), c.field) << c.task << " field " << c.index;
}

// Only %ProgSource%, %DataSource% or %System% standing alone at the front is replaced by its
// folder. Everything else, even an absolute path or two such variables in a row, is put after
// InstallDir unchanged. An empty path gives InstallDir itself.
TEST_F(TaskListTest, PathsWithExactlyTwoPercentSignsAreExpandedOthersFollowTheInstallDir) {
    const std::pair<const char*, const char*> cases[] = {
        {"bin\\tool.exe", "{install}bin\\tool.exe"},
        {"%ProgSource%bin\\tool.exe", "{install}bin\\tool.exe"},
        {"%DataSource%icons\\app.ico", "{data}icons\\app.ico"},
        {"%System%shell32.dll", "{system}shell32.dll"},
        // Other text between two "%" is not a variable and stays; it is still not put below InstallDir.
        {"%TEMP%tool.exe", "%TEMP%tool.exe"},
        {"C:\\Tools\\tool.exe", "{install}C:\\Tools\\tool.exe"},
        {"%ProgSource%%DataSource%x", "{install}%ProgSource%%DataSource%x"},
        {"100%.exe", "{install}100%.exe"},
        {"", "{install}"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AsString(ResolveTaskPath(state, text)), Expand(expected)) << text;
}

// A record holds the task's type and what the uninstaller needs, usually the full link or file
// path. Types are taken from their low byte: 266 is 266 - 256 = 10, and -1 becomes 255, which does
// nothing. An empty or non-numeric type counts as 0.
TEST_F(TaskListTest, EveryPerformedTaskLeavesItsRecord) {
    struct Case {
        const char* name;
        std::vector<std::string> tasks;
        std::vector<std::string> records;
    };
    // The registry root -2147483647 is recorded as its unsigned 32-bit value, 4294967296 -
    // 2147483647 = 2147483649.
    const Case cases[] = {
        {"desktop shortcut", {"0|Readme|readme.txt"}, {"0|{desktop}Readme.lnk"}},
        {"a name ending in .lnk keeps it", {"0|Readme.lnk|readme.txt"}, {"0|{desktop}Readme.lnk"}},
        {"the ending is compared with its letter case", {"0|Readme.LNK|readme.txt"}, {"0|{desktop}Readme.LNK.lnk"}},
        {"start-menu shortcut with sub-folders", {"1|Tools\\Viewer|viewer.exe"}, {"1|{startmenu}Tools\\Viewer.lnk"}},
        {"web shortcut on the desktop", {"2|Home|http://example.com/"}, {"2|{desktop}Home.lnk"}},
        {"web shortcut in a start-menu folder that does not exist",
         {"3|Missing\\Home|http://example.com/"},
         {"3|{startmenu}Missing\\Home.lnk"}},
        {"startup shortcut", {std::string("4|") + kStartupLinkName + "|agent.exe"},
         {std::string("4|{startup}") + kStartupLinkName + ".lnk"}},
        {"copy that is not made", {"5|a.txt|payload.txt|%InstallDir%sub\\|0"}, {"5|{install}sub\\a.txt"}},
        {"registry value, root key written unsigned",
         {std::string("6|-2147483647|") + kTestKey + "|Name|x"},
         {std::string("6|2147483649|") + kTestKey + "|Name"}},
        {"settings-file key leaves none", {"8|{scratch}conf.ini|Group|Key|Value"}, {}},
        {"program that does not exist", {"9|{scratch}nowhere\\|missing.exe|0"},
         {"9|{system}|{scratch}nowhere\\missing.exe"}},
        {"association names the program's file", {std::string("10|bin\\") + kProgramName + "|" + kExtension},
         {std::string("10|") + kExtension + "|" + kProgramName}},
        {"type 266 is 10", {std::string("266|") + kProgramName + "|" + kExtension},
         {std::string("10|") + kExtension + "|" + kProgramName}},
        {"types 7, 11, -1 and 255 do nothing", {"7|a|b|c|d", "11|a|b", "-1|a|b", "255|a|b"}, {}},
        {"an empty type is a desktop shortcut", {"|Empty|x.exe"}, {"0|{desktop}Empty.lnk"}},
        {"a type that is no number is a desktop shortcut", {"abc|Word|x.exe"}, {"0|{desktop}Word.lnk"}},
        {"a task of one field", {"0"}, {"0|{desktop}.lnk"}},
        {"records in the order of the tasks",
         {"2|Web|http://example.com/", "8|{scratch}conf.ini||Key|Value", "0|Desk|x.exe", "7"},
         {"2|{desktop}Web.lnk", "0|{desktop}Desk.lnk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This stale record must not show up in the result, which proves that each run clears the
        // earlier records before adding its own.
        state.run.UninstallRecords.Push("left from an earlier run");
        EXPECT_EQ(Run(ExpandAll(c.tasks)), ExpandAll(c.records));
    }
}

// A shortcut's working directory is the folder of its target. An icon index of 255 is read as -1,
// which drops the icon file. A missing icon file falls back to the target, while the index is
// still kept.
TEST_F(TaskListTest, ShortcutTasksWriteTheirLinks) {
    struct Case {
        const char* name;
        const char* task;
        const char* linkPath;
        LinkFields link;  // target "" when no link may be there; "{address}" for the address as written
    };
    const Case cases[] = {
        {"relative target, arguments, working directory in the target's folder",
         "0|Tool|bin\\tool.exe|-1|app.ico|-v \"two words\"", "{desktop}Tool.lnk",
         {"{install}bin\\tool.exe", "-v \"two words\"", "{install}bin\\", "{install}bin\\tool.exe", 0}},
        {"target through a path variable", "0|Tool|%ProgSource%bin\\tool.exe|0", "{desktop}Tool.lnk",
         {"{install}bin\\tool.exe", "", "{install}bin\\", "{install}bin\\tool.exe", 0}},
        {"own icon file", "0|Tool|tool.exe|2|app.ico", "{desktop}Tool.lnk",
         {"{install}tool.exe", "", "{install}", "{install}app.ico", 2}},
        {"icon file through a path variable", "0|Tool|tool.exe|3|%DataSource%data.ico", "{desktop}Tool.lnk",
         {"{install}tool.exe", "", "{install}", "{data}data.ico", 3}},
        {"missing icon file: the target's icon", "0|Tool|tool.exe|2|none.ico", "{desktop}Tool.lnk",
         {"{install}tool.exe", "", "{install}", "{install}tool.exe", 2}},
        {"icon index 255 is -1: the icon file is ignored", "0|Tool|tool.exe|255|app.ico", "{desktop}Tool.lnk",
         {"{install}tool.exe", "", "{install}", "{install}tool.exe", 0}},
        {"start-menu shortcut in new sub-folders", "1|Tools\\Deep\\Viewer|viewer.exe|||/open",
         "{startmenu}Tools\\Deep\\Viewer.lnk",
         {"{install}viewer.exe", "/open", "{install}", "{install}viewer.exe", 0}},
        {"startup shortcut", "4|QbTaskAgent|agent.exe|0||/min", "{startup}QbTaskAgent.lnk",
         {"{install}agent.exe", "/min", "{install}", "{install}agent.exe", 0}},
        {"web shortcut without an icon of its own: the URL handler's", "2|Home|http://example.com/|-1|app.ico|/x",
         "{desktop}Home.lnk", {"{address}", "", "", "C:\\WINDOWS\\system32\\url.dll", 0}},
        {"web shortcut whose icon file is missing: the URL handler's first icon",
         "2|Home|http://example.com/|5|none.ico", "{desktop}Home.lnk",
         {"{address}", "", "", "C:\\WINDOWS\\system32\\url.dll", 0}},
        {"web shortcut with its own icon", "3|Home|http://example.com/|4|app.ico", "{startmenu}Home.lnk",
         {"{address}", "", "", "{install}app.ico", 4}},
        {"no folder is made for a web shortcut in the start menu", "3|Missing\\Home|http://example.com/",
         "{startmenu}Missing\\Home.lnk", {}},
    };
    // Only these two icon files exist, so the none.ico cases take their fallback path.
    WriteText(Expand("{install}app.ico"), "icons");
    WriteText(Expand("{data}data.ico"), "icons");
    // The address goes to the link object as written; what the object makes of a text that is no
    // file path is its own affair.
    std::string addressLink = Expand("{scratch}address.lnk");
    // A link made straight to the address shows what the link object stores as the target for a
    // web address; the "{address}" cases compare against it.
    CreateShortcut("http://example.com/", addressLink.c_str(), "", "", SW_SHOWNORMAL, "", 0, "|", -1);
    std::optional<LinkFields> address = ReadLink(addressLink);
    ASSERT_TRUE(address);
    // Each case removes its link afterwards, so a later case that writes the same path cannot pass
    // on a leftover file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string linkPath = Expand(c.linkPath);
        Run({Expand(c.task)});
        std::optional<LinkFields> link = ReadLink(linkPath);
        // A default LinkFields has an empty target, which marks a case where no link may exist.
        if (c.link.target.empty()) {
            EXPECT_FALSE(link);
            continue;
        }
        ASSERT_TRUE(link);
        EXPECT_EQ(link->target, c.link.target == "{address}" ? address->target : Expand(c.link.target));
        EXPECT_EQ(link->arguments, c.link.arguments);
        // Expand leaves the literal url.dll path and empty strings alone, so web-link expectations
        // are compared exactly as written.
        EXPECT_EQ(link->workingDirectory, Expand(c.link.workingDirectory));
        EXPECT_EQ(link->iconFile, Expand(c.link.iconFile));
        EXPECT_EQ(link->iconIndex, c.link.iconIndex);
        fs::remove(linkPath);
    }
}

// Field 2 is the file's name, field 3 the source in the workspace, field 4 the destination folder
// and field 5 the copy flag. The record names the destination even when the flag "0" prevents the
// copy; only the folder is then made.
TEST_F(TaskListTest, CopyTasksPutTheFileAtItsDestination) {
    struct Case {
        const char* name;
        const char* task;
        const char* destination;  // the record names it too
        bool copied;
    };
    const Case cases[] = {
        {"below %InstallDir%", "5|a.txt|payload.txt|%InstallDir%sub\\", "{install}sub\\a.txt", true},
        {"below %ProgDir%, two new levels", "5|b.txt|payload.txt|%ProgDir%deep\\er\\", "{install}deep\\er\\b.txt",
         true},
        {"below a path variable", "5|c.txt|payload.txt|%ProgSource%v\\", "{install}v\\c.txt", true},
        {"absolute folder", "5|d.txt|payload.txt|{scratch}absolute\\", "{scratch}absolute\\d.txt", true},
        {"relative folder: below Program Files, the file itself", "5|e.txt|payload.txt|QbTaskCopy\\",
         "{programfiles}QbTaskCopy\\e.txt", true},
        {"no folder: the name as written", "5|{scratch}direct\\f.txt|payload.txt|", "{scratch}direct\\f.txt", true},
        {"field 5 \"0\": the folder is made, nothing copied", "5|g.txt|payload.txt|%InstallDir%kept\\|0",
         "{install}kept\\g.txt", false},
    };
    // The source field is looked up in the workspace, so every case copies this one file.
    WriteText(Expand("{workspace}payload.txt"), "payload");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string destination = Expand(c.destination);
        // Exactly one record is expected, and it names the destination file itself.
        EXPECT_EQ(Run({Expand(c.task)}), std::vector<std::string>{"5|" + destination});
        EXPECT_TRUE(fs::is_directory(fs::path(destination).parent_path()));
        EXPECT_EQ(fs::is_regular_file(destination), c.copied);
        if (c.copied) {
            EXPECT_EQ(ReadText(destination), "payload");
        }
    }
}

// The uninstaller deletes what a copy record names: a copy that did not happen leaves no record,
// so that a file of the user's own stays.
TEST_F(TaskListTest, CopyThatDidNotHappenLeavesNoRecord) {
    WriteText(Expand("{workspace}payload.txt"), "payload");
    WriteText(Expand("{install}mine.txt"), "the user's own");
    state.run.ui = &kSilentUi;  // the silent answer keeps a file that is there
    EXPECT_EQ(Run({"5|mine.txt|payload.txt|%InstallDir%"}), std::vector<std::string>{});
    EXPECT_EQ(ReadText(Expand("{install}mine.txt")), "the user's own");
    // Keeping a file that is already there still counts as success, so the exit code stays 0.
    EXPECT_EQ(state.run.ExitCode, 0u);

    // A file that the task names but the setup does not carry: the setup is incomplete.
    EXPECT_EQ(Run({"5|h.txt|absent.txt|%InstallDir%"}), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(Expand("{install}h.txt")));
    // The missing source file sets the damaged-package exit code, and it leaves neither a record
    // nor a file behind.
    EXPECT_EQ(state.run.ExitCode, (uint32_t)kExitDamagedPackage);
}

// Root 2147483649 is HKEY_CURRENT_USER's value 0x80000001, and -2147483647 is the same 32 bits
// read as signed. An empty value name writes the default value. Root 7 still leaves its record,
// but no value appears under HKEY_CURRENT_USER.
TEST_F(TaskListTest, RegistryTasksWriteStringValues) {
    std::string key = kTestKey;
    std::vector<std::string> records = Run({
        "6|2147483649|" + key + "\\Sub|Path|%InstallDir%bin;%ProgDir%x;%DataDir%",
        "6|-2147483647|" + key + "|Negative|n",
        "6|2147483649|" + key + "||default data",
        "6|7|" + key + "|Unknown root|u",
    });
    EXPECT_EQ(records, ExpandAll({"6|2147483649|" + key + "\\Sub|Path", "6|2147483649|" + key + "|Negative",
                                  "6|2147483649|" + key + "|", "6|7|" + key + "|Unknown root"}));
    // In a registry value %InstallDir% and %ProgDir% both become the install folder, while
    // %DataDir% stays as written.
    EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, key + "\\Sub", "Path"), Expand("{install}bin;{install}x;%DataDir%"));
    EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, key, "Negative"), "n");
    EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, key, ""), "default data");
    EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, key, "Unknown root"), std::nullopt);
}

// A key with no group goes to the top, after the leading comment and before the first group. A
// group is found whatever its letter case ("other" finds [Other]), and the task's spelling
// replaces the old key "A". A new group is appended at the end. Every line is rewritten as "key =
// value".
TEST_F(TaskListTest, SettingsKeyTasksWriteTheFileAndSetupIniReadsOn) {
    WriteText(scratch.path() / "conf" / "app.ini", "; note\r\n[Other]\r\nA=1\r\n");
    // %LanguageID% is written from this value, so 1031 shows up in the expected file.
    state.run.UserLangId = 1031;
    WriteSetupIni(
        "[UserTask]\r\nNumber = 5\r\n"
        "Task1 = 8|{scratch}conf\\app.ini|Paths|Home|"
        "%StartMenuDir%;%InstallDir%;%ProgDir%;%DataDir%;%LanguageID%;%ProgSource%;%DataSource%;%TEMP%\r\n"
        "Task2 = 0|Between|x.exe\r\n"
        "Task3 = 8|{scratch}conf\\app.ini||Top|t\r\n"
        "Task4 = 8|{scratch}conf\\app.ini|other|a|2\r\n"
        "Task5 = 0|After|y.exe\r\n");
    // This snapshot proves that writing the settings file leaves setup.ini untouched, and that the
    // tasks after each type-8 task were still read from it.
    std::string setupIni = ReadText(AsString(state.paths.SetupIniPath));

    RunTaskList(state, false);

    EXPECT_EQ(Records(), ExpandAll({"0|{desktop}Between.lnk", "0|{desktop}After.lnk"}));
    EXPECT_EQ(ReadText(scratch.path() / "conf" / "app.ini"),
              Expand("; note\r\nTop = t\r\n[Other]\r\na = 2\r\n[Paths]\r\n"
                     "Home = {startmenu};{install};{install};{data};1031;{install};{data};%TEMP%\r\n"));
    EXPECT_EQ(ReadText(AsString(state.paths.SetupIniPath)), setupIni);
}

// A relative file goes below Program Files. A file in a missing folder is not created, and the
// task after it still runs. The 0 for %LanguageID% is the language ID of the fixture's unchanged
// state.
TEST_F(TaskListTest, SettingsKeyTasksFindTheirFile) {
    struct Case {
        const char* name;
        const char* task;
        const char* file;
        std::optional<std::string> text;  // nothing: no file may be there
    };
    const Case cases[] = {
        {"a relative file is below Program Files", "8|QbTaskSettings\\app.ini|G|Lang|%LanguageID%",
         "{programfiles}QbTaskSettings\\app.ini", "[G]\r\nLang = 0\r\n"},
        {"a file in a folder that does not exist", "8|{scratch}missing\\app.ini|G|K|V",
         "{scratch}missing\\app.ini", std::nullopt},
    };
    fs::create_directories(Expand("{programfiles}") + kSettingsFolderName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run({Expand(c.task), "0|After|x.exe"}), ExpandAll({"0|{desktop}After.lnk"}));
        std::string file = Expand(c.file);
        EXPECT_EQ(fs::is_regular_file(file), c.text.has_value());
        if (c.text) {
            EXPECT_EQ(ReadText(file), *c.text);
        }
    }
}

// The record's second field is always the system folder, followed by the program's full path. A
// flag of 256 keeps only its low byte, 0. A folder other than %ProgDir% gets the program copied
// from the workspace before it runs.
TEST_F(TaskListTest, ProgramTasksRunTheProgramInItsFolderAndWaitForIt) {
    struct Case {
        const char* name;
        const char* task;
        const char* program;  // where the probe is before the run: in the program files or the workspace
        const char* target;
    };
    const Case cases[] = {
        {"%ProgDir%: among the program files", "9|%ProgDir%bin\\|probe.exe|0", "{install}bin\\probe.exe",
         "{install}bin\\probe.exe"},
        {"flag 256 keeps its low byte only", "9|%ProgDir%bin\\|probe.exe|256", "{install}bin\\probe.exe",
         "{install}bin\\probe.exe"},
        {"another folder: copied from the workspace first", "9|{scratch}my tools\\|probe.exe",
         "{workspace}probe.exe", "{scratch}my tools\\probe.exe"},
    };
    fs::create_directories(scratch.path() / "my tools");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log and any earlier copy makes sure each case shows its own copy and its
        // own single run.
        fs::remove(ProbeLog());
        fs::remove(Expand("{scratch}my tools\\probe.exe"));
        AddProbe(Expand(c.program));
        std::string target = Expand(c.target);

        EXPECT_EQ(Run({Expand(c.task)}), ExpandAll({"9|{system}|" + target}));

        std::vector<ProbeRecord> runs = ReadProbeLog(ProbeLog());  // already written: the run was waited for
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0]["commandline"], "\"" + target + "\"");
        // A backslash is added to both sides, so the working folder is compared as a folder path.
        EXPECT_EQ(runs[0]["cwd"] + "\\", fs::path(target).parent_path().string() + "\\");
        fs::remove(Expand(c.program));
    }
}

// With flag 1 the file is still copied from the workspace and still leaves its record. The empty
// probe log shows that it was never started.
TEST_F(TaskListTest, RegisterFlagHandsTheFileToRegsvr32) {
    fs::create_directories(scratch.path() / "my tools");
    AddProbe(Expand("{workspace}probe.exe"));
    std::string target = Expand("{scratch}my tools\\probe.exe");

    EXPECT_EQ(Run({Expand("9|{scratch}my tools\\|probe.exe|1")}), ExpandAll({"9|{system}|" + target}));

    EXPECT_TRUE(fs::is_regular_file(target));
    // regsvr32 loads the file as a library and does not start it.
    EXPECT_FALSE(fs::exists(ProbeLog()));
}

// Field 7 decides whether to ask. Only "1" brings up the box, and answering No leaves neither a
// record nor an extension key.
TEST_F(TaskListTest, AssociationTasksAskFirstWhenTheTaskSaysSo) {
    struct Case {
        const char* name;
        const char* askField;
        int answer;
        bool asked;
        bool associated;
    };
    const Case cases[] = {
        {"asked, Yes", "1", IDYES, true, true},
        {"asked, No", "1", IDNO, true, false},
        {"not asked with 0", "0", IDNO, false, true},
        {"not asked with an empty field", "", IDNO, false, true},
    };
    std::string extensionKey = std::string(".") + kExtension;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAssociation();
        std::string task = std::string("10|") + kProgramName + "|" + kExtension + "|Demo file|-1||" + c.askField;
        // The answer has to be set before Run, because the box appears during the run and the
        // watcher answers it right away.
        boxes.AnswerWith(c.answer);
        std::vector<std::string> records = Run({task});
        // Taking the boxes here keeps TearDown from counting this case's box as unexpected.
        std::vector<MessageBoxSeen> seen = boxes.TakeSeen();

        ASSERT_EQ(seen.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(seen[0].caption, "Associate File Extension");
            EXPECT_EQ(seen[0].text, "Associate File Extension '*.qbtask' with the program?  ");
        }
        EXPECT_EQ(records, c.associated ? std::vector<std::string>{std::string("10|") + kExtension + "|" + kProgramName}
                                        : std::vector<std::string>{});
        EXPECT_EQ(RegistryValue(HKEY_CLASSES_ROOT, extensionKey, ""),
                  c.associated ? std::optional<std::string>(std::string(kExtension) + "_auto_file") : std::nullopt);
    }
}

// The command is always the quoted program path plus "%1". DefaultIcon is written as "file,index"
// only when the index is not -1 (255 counts as -1) and the icon file exists.
TEST_F(TaskListTest, AssociationTasksGiveTheProgramAndTheIcon) {
    struct Case {
        const char* name;
        const char* iconFields;  // fields 5 and 6
        std::optional<std::string> icon;
    };
    const Case cases[] = {
        {"own icon file", "2|app.ico", "{install}app.ico,2"},
        {"negative index", "-5|app.ico", "{install}app.ico,-5"},
        {"icon file through a path variable", "0|%DataSource%data.ico", "{data}data.ico,0"},
        {"index -1: no icon", "-1|app.ico", std::nullopt},
        {"index 255 is -1", "255|app.ico", std::nullopt},
        {"missing icon file", "2|none.ico", std::nullopt},
        {"no icon file", "2|", std::nullopt},
    };
    WriteText(Expand("{install}app.ico"), "icons");
    WriteText(Expand("{data}data.ico"), "icons");
    std::string fileType = std::string(kExtension) + "_auto_file";
    std::string command = "Applications\\" + std::string(kProgramName) + "\\shell\\open\\command";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteAssociation();
        Run({std::string("10|bin\\") + kProgramName + "|" + kExtension + "|Demo file|" + c.iconFields});
        EXPECT_EQ(RegistryValue(HKEY_CLASSES_ROOT, command, ""),
                  Expand("\"{install}bin\\") + kProgramName + "\" \"%1\"");
        EXPECT_EQ(RegistryValue(HKEY_CLASSES_ROOT, fileType, ""), "Demo file");
        EXPECT_EQ(RegistryValue(HKEY_CLASSES_ROOT, fileType + "\\DefaultIcon", ""),
                  c.icon ? std::optional<std::string>(Expand(*c.icon)) : std::nullopt);
    }
}

// Number is cut to 16 bits: 70000 - 65536 = 4464, so Task4464 runs and Task4465 does not, while
// 65536 becomes 0. A negative number runs no task. Task keys must be written without leading
// zeros, and names match in any letter case.
TEST_F(TaskListTest, TheNumberOfTasksIsA16BitNumber) {
    struct Case {
        const char* name;
        const char* setupIni;
        std::vector<std::string> records;
    };
    const Case cases[] = {
        {"missing and empty entries are passed over",
         "[UserTask]\r\nNumber=3\r\nTask1=\r\nTask3=0|Third|x.exe\r\n", {"0|{desktop}Third.lnk"}},
        {"70000 is 4464",
         "[UserTask]\r\nNumber=70000\r\nTask1=0|First|x.exe\r\nTask4464=0|Last|x.exe\r\nTask4465=0|Beyond|x.exe\r\n",
         {"0|{desktop}First.lnk", "0|{desktop}Last.lnk"}},
        {"65536 is 0", "[UserTask]\r\nNumber=65536\r\nTask1=0|First|x.exe\r\n", {}},
        {"negative", "[UserTask]\r\nNumber=-1\r\nTask1=0|First|x.exe\r\n", {}},
        {"no number", "[UserTask]\r\nTask1=0|First|x.exe\r\n", {}},
        {"no group", "[Other]\r\nNumber=1\r\nTask1=0|First|x.exe\r\n", {}},
        {"task keys have no leading zeros", "[UserTask]\r\nNumber=1\r\nTask01=0|First|x.exe\r\n", {}},
        {"names in any letter case", "[usertask]\r\nNUMBER=1\r\ntask1=0|First|x.exe\r\n", {"0|{desktop}First.lnk"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale record is pushed again for every case, so a case that runs no task must still
        // come back with an empty list.
        state.run.UninstallRecords.Push("left from an earlier run");
        WriteSetupIni(c.setupIni);
        RunTaskList(state, false);
        EXPECT_EQ(Records(), ExpandAll(c.records));
    }

    state.run.UninstallRecords.Push("left from an earlier run");
    // Without any setup.ini the run still clears the records from the earlier runs.
    fs::remove(AsString(state.paths.SetupIniPath));
    RunTaskList(state, false);
    EXPECT_EQ(Records(), std::vector<std::string>{});
}

// The line appears only when the caller asks for it and Number, cut to 16 bits, is not zero: 65536
// adds nothing, while -1 adds the line.
TEST_F(TaskListTest, HeaderLineGoesToTheProgressListWhenTheNumberIsNotZero) {
    struct Case {
        const char* number;
        bool headerLine;
        bool shown;
    };
    const Case cases[] = {
        {"1", true, true}, {"-1", true, true}, {"0", true, false}, {"65536", true, false}, {"1", false, false},
    };
    // A hidden listbox stands in for the wizard's progress list, so the lines the task list adds
    // can be counted.
    HWND list = CreateWindowExA(0, "LISTBOX", "", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(list);
    wizard.progressList = list;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + (c.headerLine ? " with header" : " without header"));
        // Emptying the list for each case lets the count show only what this run added.
        SendMessageA(list, LB_RESETCONTENT, 0, 0);
        WriteSetupIni(std::string("[UserTask]\r\nNumber=") + c.number + "\r\n");
        RunTaskList(state, c.headerLine);
        ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), c.shown ? 1 : 0);
        if (c.shown) {
            char line[256] = {};
            SendMessageA(list, LB_GETTEXT, 0, (LPARAM)line);
            EXPECT_STREQ(line, "Execute additional tasks");
        }
    }
    // The handle is cleared before the window is destroyed, so the wizard never holds a dead
    // window.
    wizard.progressList = nullptr;
    DestroyWindow(list);
}

}  // namespace
