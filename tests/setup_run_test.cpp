// Runs the real setup program under Windows, built with the authoring tool's code, and checks the
// run from start to end: what the user tasks see, the workspace, the boxes and small windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include <shlobj.h>

#include "pack_writer.h"
#include "test_support.h"
#include "window_driver.h"
#include "wizard/wizard_window.h"
#include "windows_support.h"

namespace {

// The build folder is the parent of TestFolder(). The setup stub, the seam stub and the probe are
// all found relative to it.
fs::path BuildDir() { return TestFolder().parent_path(); }
fs::path StubPath() { return BuildDir() / "setup.exe"; }
// The setup program with test seams: it can be told that the user lacks administrator rights.
fs::path SeamStubPath() { return BuildDir() / "tests" / "setup_seams.exe"; }
// The probe is copied into packages as a user task. From its uses here, each run adds a record to
// the log named by QB_PROBE_LOG, holding its program name, arguments, working folder, workspace
// file list and setup variables.
fs::path ProbePath() { return BuildDir() / "tests" / "task_probe.exe"; }

// Only the 38-character braced form passes: hyphens at positions 9, 14, 19 and 24, and upper-case
// hex digits everywhere else, e.g. "{01234567-89AB-CDEF-0123-456789ABCDEF}". A name with
// lower-case hex is rejected.
bool IsGuidName(const std::string& name) {
    if (name.size() != 38 || name.front() != '{' || name.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        char c = name[i];
        if (hyphen ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// Takes a snapshot of the GUID-named folders directly under the temp directory. Tests compare such
// snapshots from before and after a run to find workspaces the run left behind.
std::set<fs::path> Workspaces() {
    std::set<fs::path> found;
    for (auto& item : fs::directory_iterator(fs::temp_directory_path()))
        if (item.is_directory() && IsGuidName(item.path().filename().string())) found.insert(item.path());
    return found;
}

// Keeps only the program names, in log order, so a test can compare which tasks ran and in what
// sequence. at() throws if a record has no "program" entry.
std::vector<std::string> ProgramsRun(const std::vector<ProbeRecord>& records) {
    std::vector<std::string> names;
    for (const ProbeRecord& record : records) names.push_back(record.at("program"));
    return names;
}

class SetupRun : public ::testing::Test {
protected:
    void SetUp() override {
        // This is set before any Start so that every child setup, and the probes it launches,
        // inherit the log path.
        SetEnvironmentVariableA("QB_PROBE_LOG", log().string().c_str());
        fs::create_directories(package());
    }
    void TearDown() override {
        // Every variable a test may set is cleared, so the next test's processes do not inherit a
        // redirected TMP or a seam switch.
        for (const char* name : {"QB_PROBE_LOG", "QB_SEAM_ADMIN", "QB_SEAM_PASSWORD", "TMP"})
            SetEnvironmentVariableA(name, nullptr);
        // Only workspaces that appeared after the fixture was built are deleted; older GUID
        // folders in temp stay.
        for (const fs::path& workspace : NewWorkspaces()) fs::remove_all(workspace);
    }

    fs::path package() const { return scratch.path() / "package"; }
    fs::path log() const { return scratch.path() / "probe.log"; }
    fs::path install() const { return scratch.path() / "install"; }
    // Every setup here names a product, app.exe, installed below the scratch folder; the test's own
    // keys come with it.
    void Ini(const std::string& text) {
        // Every setup.ini installs under the scratch folder, so runs never touch a real program
        // folder.
        std::string product = "DefaultDir=" + install().string() + "\r\n";
        // The default ProgExe is added only when the test gives none. Tests that name their own
        // program therefore do not end up with two ProgExe keys.
        if (text.find("ProgExe=") == std::string::npos) product += "ProgExe=app.exe\r\n";
        // If the text already has a [Settings] section, the product keys go right after its header
        // (12 is the length of "[Settings]\r\n"). Otherwise a new [Settings] section is put in
        // front.
        size_t settings = text.find("[Settings]\r\n");
        WriteText(package() / "setup.ini", settings == std::string::npos
                                               ? "[Settings]\r\n" + product + text
                                               : std::string(text).insert(settings + 12, product));
    }
    // The program files of the product, unless the test brings its own.
    void AddProgramFiles() {
        // If setup.pck already exists it is not rebuilt. The inner package is therefore made once
        // per fixture, and a test's own setup.pck is kept.
        if (fs::exists(package() / "setup.pck")) return;
        fs::path program = scratch.path() / "program";
        WriteText(program / "app.exe", "the product");
        std::vector<PackSource> sources;
        std::vector<uint8_t> bytes;
        PackStats stats;
        std::string error;
        EXPECT_TRUE(CollectPackSources(program.string(), sources, error)) << error;
        // The inner package is a file of its own, so its starting offset is 0. Build's outer
        // package gets the stub size instead.
        EXPECT_TRUE(WritePackage(sources, 0, kTestPackLevel, bytes, stats, error)) << error;
        WriteBytes(package() / "setup.pck", bytes);
    }
    void AddProbe(const std::string& name) { fs::copy_file(ProbePath(), package() / name, fs::copy_options::overwrite_existing); }

    // The stub defaults to the plain setup; tests that need the seams pass SeamStubPath().
    fs::path Build(const fs::path& stub = StubPath()) {
        // Each build gets a folder of its own: under Wine, a program that has just ended may still
        // hold its file for a moment, and a setup rewritten in place can then start half-written.
        fs::path out = scratch.path() / ("out" + std::to_string(++builds)) / "Product Setup.exe";
        // This must come before CollectPackSources so that setup.pck is among the sources of the
        // outer package.
        AddProgramFiles();
        // file starts as the stub's bytes; bytes receives the package, which is appended after
        // them.
        std::vector<uint8_t> file = ReadBytes(stub), bytes;
        EXPECT_FALSE(file.empty()) << stub;
        std::vector<PackSource> sources;
        PackStats stats;
        std::string error;
        EXPECT_TRUE(CollectPackSources(package().string(), sources, error)) << error;
        // The stub's size is passed as the package's starting offset, because the package bytes
        // follow the stub directly in the written file.
        EXPECT_TRUE(WritePackage(sources, (uint32_t)file.size(), kTestPackLevel, bytes, stats, error)) << error;
        file.insert(file.end(), bytes.begin(), bytes.end());
        // The output name "Product Setup.exe" contains a blank; the tests check that the setup
        // still sees its own path quoted.
        WriteBytes(out, file);
        return out;
    }

    HANDLE Start(const fs::path& program, const std::string& arguments = "") {
        // The path is quoted because build paths contain blanks. Arguments follow after one space,
        // even when they are empty.
        return StartProcess("\"" + program.string() + "\" " + arguments);
    }

    static DWORD Finish(HANDLE process) { return FinishProcess(process); }

    // The visible wizard of the run; null when none opens in time.
    static HWND WizardOf(HANDLE process) {
        // Search carries the process id into the EnumWindows callback and the found window back
        // out, through the LPARAM.
        struct Search {
            DWORD processId;
            HWND wizard;
        } search = {GetProcessId(process), nullptr};
        auto find = [](HWND window, LPARAM found) -> BOOL {
            Search& search = *(Search*)found;
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            // Returning TRUE skips windows of other processes, of other classes, and hidden
            // wizards, and enumeration goes on. The first visible match stops it with FALSE.
            if (owner != search.processId || strcmp(name, "QuillboxWizard") != 0 || !IsWindowVisible(window)) return TRUE;
            search.wizard = window;
            return FALSE;
        };
        // The enumeration repeats until a wizard is found or WaitUntil gives up; in the second
        // case search.wizard stays null.
        WaitUntil([&] {
            EnumWindows(find, (LPARAM)&search);
            return search.wizard != nullptr;
        });
        return search.wizard;
    }

    // An interactive run that gets through its start goes on into the wizard, which the user
    // closes here.
    static DWORD CloseWizard(HANDLE process) {
        HWND wizard = WizardOf(process);
        EXPECT_TRUE(wizard) << "no wizard";
        // The wizard is closed only if it was found. Finish is called either way, so the process
        // handle is always passed on.
        if (wizard) Close(wizard);
        return Finish(process);
    }

    // Every Run builds afresh, so the current setup.ini and package files are the ones used.
    DWORD Run(const std::string& arguments = "") { return Finish(Start(Build(), arguments)); }

    std::set<fs::path> NewWorkspaces() const {
        std::set<fs::path> added;
        for (const fs::path& path : Workspaces())
            if (!before.count(path)) added.insert(path);
        return added;
    }

    std::vector<ProbeRecord> Records() const { return ReadProbeLog(log()); }

    ScratchDir scratch;
    // Counts Build calls; the count gives each build its own outN folder.
    int builds = 0;
    // Initialised when the fixture is constructed, before SetUp and before any run, so every
    // workspace made during the test counts as new.
    std::set<fs::path> before = Workspaces();
};

TEST_F(SetupRun, UserTasksSeeTheUnpackedWorkspaceAndItsEnvironment) {
    // The blanks around "=" and the quoted part in BeforeParam test that the arguments reach the
    // task exactly as written.
    Ini("[Info]\r\nTitel=Demo\r\n[UserTask]\r\nBeforeSetup = before.exe\r\nBeforeParam = one \"two three\"\r\n"
        "AfterSetup=after.exe\r\nAfterParam=last\r\n");
    AddProbe("before.exe");
    AddProbe("after.exe");
    // A 30000-byte language file rides in the package and must turn up in the workspace's file
    // list.
    WriteBytes(package() / "English.lng", SampleText(30000));
    fs::path setup = Build();

    EXPECT_EQ(Finish(Start(setup, "/Q")), 0u);
    std::vector<ProbeRecord> records = Records();
    // ASSERT stops the test here, because records[0] and records[1] are read below.
    ASSERT_EQ(ProgramsRun(records), (std::vector<std::string>{"before.exe", "after.exe"}));
    const ProbeRecord& first = records[0];
    EXPECT_EQ(first.at("args"), "one \"two three\"");
    EXPECT_EQ(records[1].at("args"), "last");
    std::string workspace = first.at("SetupTmpDir");
    // SetupTmpDir ends in a backslash, so parent_path() drops the empty last element and yields
    // the workspace folder itself. Its name must be a GUID.
    ASSERT_TRUE(IsGuidName(fs::path(workspace).parent_path().filename().string())) << workspace;
    EXPECT_EQ(workspace.back(), '\\');
    // The workspace must sit directly in the temp directory, not deeper.
    EXPECT_EQ(fs::path(workspace).parent_path(), fs::temp_directory_path() / fs::path(workspace).parent_path().filename());
    // The working folder is logged without a trailing backslash, so one is added before the
    // comparison.
    EXPECT_EQ(first.at("cwd") + "\\", workspace);
    EXPECT_EQ(first.at("SetupExeDir"), setup.parent_path().string() + "\\");
    EXPECT_EQ(first.at("commandline").front(), '"');  // the program path is quoted: it holds blanks
    // Besides the package's own files, the workspace also holds qbrun.jnl. The expected list is
    // sorted by name, and each entry ends with "|".
    EXPECT_EQ(first.at("files"), "English.lng|after.exe|before.exe|qbrun.jnl|setup.ini|setup.pck|");
    // The workspace held no folder, so it is gone at the end.
    EXPECT_FALSE(fs::exists(workspace));
}

TEST_F(SetupRun, TaskModeAndPrgFlagDecideWhichTasksRun) {
    AddProbe("before.exe");
    AddProbe("after.exe");
    struct Case {
        const char* arguments;
        const char* prgFlag;  // nullptr: no PrgFlag key
        bool before;
        bool after;
    } cases[] = {
        {"/Q", nullptr, true, true},      {"/Q /R:2", "0", true, false}, {"/Q /R:3", "0", false, true},
        {"/Q /R:3", "1", true, true},     {"/Q /R:0", "0", false, false}, {"/Q /R:0", "5", true, false},
        {"/Q /R:258", "0", true, false},  {"/Q /R:3", "", false, true},   // an empty PrgFlag reads as 0
        {"/Q \"\" /R:0", "0", true, true},  // the empty parameter ends the switches
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arguments) + " PrgFlag=" + (c.prgFlag ? c.prgFlag : "(none)"));
        std::string ini = "[UserTask]\r\nBeforeSetup=before.exe\r\nAfterSetup=after.exe\r\n";
        if (c.prgFlag) ini += std::string("[Info]\r\nPrgFlag=") + c.prgFlag + "\r\n";
        // setup.ini is rewritten on every pass, and Run rebuilds the setup, so each case gets its
        // own package.
        Ini(ini);
        fs::remove(log());
        EXPECT_EQ(Run(c.arguments), 0u);
        std::vector<std::string> expected;
        if (c.before) expected.push_back("before.exe");
        if (c.after) expected.push_back("after.exe");
        EXPECT_EQ(fs::exists(log()) ? ProgramsRun(Records()) : std::vector<std::string>{}, expected);
    }
}

TEST_F(SetupRun, BeforeSetupExitCodeOneEndsTheRunAndLeavesTheWorkspace) {
    AddProbe("before.exe");
    AddProbe("after.exe");
    // Codes 0 and 2 let the run go on; only 1 ends it.
    for (int code : {0, 1, 2}) {
        SCOPED_TRACE(code);
        Ini("[UserTask]\r\nBeforeSetup=before.exe\r\nBeforeParam=exit=" + std::to_string(code) +
            "\r\nAfterSetup=after.exe\r\n");
        fs::remove(log());
        bool ended = code == 1;
        // When before.exe exits with 1, the setup exits with 7 and after.exe never runs. Otherwise
        // the run ends with 0.
        EXPECT_EQ(Run("/Q"), ended ? 7u : 0u);
        std::vector<ProbeRecord> records = Records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.size(), ended ? 1u : 2u);
        // The workspace is left behind only in the case where the run was ended.
        EXPECT_EQ(fs::exists(records[0].at("SetupTmpDir")), ended);
    }
}

// A program that the setup should carry is missing: the setup is damaged. The run ends after the
// one message, and like every failed run it takes its workspace with it.
TEST_F(SetupRun, MissingBeforeSetupShowsTheFixedErrorAndEnds) {
    AddProbe("after.exe");
    Ini("[UserTask]\r\nBeforeSetup=missing.exe\r\nAfterSetup=after.exe\r\n");
    // Without /Q the run is interactive, so the error appears as a box the test can read and
    // answer.
    HANDLE process = Start(Build(), "/R:0");
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, " Quillbox  -  Error");
    EXPECT_EQ(box.text, "The installation is damaged or some files are missing.   ");
    Answer(box, IDOK);
    // After the box is answered, the setup exits with 2.
    EXPECT_EQ(Finish(process), 2u);
    // after.exe is the only probe in the package, so a missing log shows that no task ran.
    EXPECT_FALSE(fs::exists(log()));  // AfterSetup did not run
    EXPECT_TRUE(NewWorkspaces().empty());
}

TEST_F(SetupRun, WorkspaceGoesWholeWithItsSubfolders) {
    Ini("[Info]\r\nTitel=Demo\r\n");
    // The docs/deeper subfolders are unpacked into the workspace. The workspace must still be
    // removed as a whole.
    WriteText(package() / "docs" / "deeper" / "readme.txt", "read me");
    EXPECT_EQ(Run("/Q"), 0u);
    EXPECT_TRUE(NewWorkspaces().empty());
}

// Two runs of one product at once: whichever comes second says so and ends before it does
// anything; the first goes on.
// A product for whom the user chooses asks before the wizard, and the answer decides where it goes.
TEST_F(SetupRun, TheUserChoosesWhomTheProductIsFor) {
    // The expected folders come from the current user's shell folders. IDNO maps to local app data
    // + "\Programs\Chooser Tool\"; IDYES maps to Program Files + "\Chooser Tool\".
    char localAppData[MAX_PATH] = {}, programFiles[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, localAppData), S_OK);
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles), S_OK);
    const struct {
        int answer;
        std::string folder;
    } cases[] = {{IDNO, std::string(localAppData) + "\\Programs\\Chooser Tool\\"},
                 {IDYES, std::string(programFiles) + "\\Chooser Tool\\"}};
    // setup.ini is written directly rather than through Ini, so DefaultDir stays the bare "Chooser
    // Tool" and the setup places it under the base folder that was chosen.
    WriteText(package() / "setup.ini", "[Settings]\r\nProgExe=app.exe\r\nDefaultDir=Chooser Tool\r\nInstallMode=choice\r\n");
    // One build serves both cases, because the answer, not the package, decides the folder.
    const fs::path setup = Build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer == IDNO ? "only for the user" : "for every user");
        HANDLE process = Start(setup);
        MessageBoxSeen box;
        ASSERT_TRUE(WaitForMessageBox(box));
        EXPECT_EQ(box.text, "Install for every user of this computer? No: only for you.");
        Answer(box, c.answer);
        HWND wizard = WizardOf(process);
        ASSERT_TRUE(wizard) << "no wizard";
        // The wizard's folder field shows the resolved folder, including its trailing backslash.
        EXPECT_EQ(TextOf(DescendantById(wizard, ProgDirField)), c.folder);
        Close(wizard);
        EXPECT_EQ(Finish(process), 0u);
    }
}

TEST_F(SetupRun, SecondRunOfOneProductAtOnceIsRefused) {
    AddProbe("before.exe");
    // sleep=500 makes the probe linger, so the two runs overlap.
    Ini("[UserTask]\r\nBeforeSetup=before.exe\r\nBeforeParam=sleep=500\r\n");
    fs::path setup = Build();
    // Both runs start back to back; either one may be the one refused.
    HANDLE runs[] = {Start(setup), Start(setup)};
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.text, "Another setup or uninstaller of this program is running. Wait until it has ended.");
    Answer(box, IDOK);
    // With bWaitAll FALSE, the result minus WAIT_OBJECT_0 is the index of the first run to end. A
    // timeout or failure gives a larger value, which the ASSERT rejects.
    const DWORD ended = WaitForMultipleObjects(2, runs, FALSE, 20000) - WAIT_OBJECT_0;
    ASSERT_LT(ended, 2u);
    // The run that ended first is the refused one, with exit code 10; the other has gone on into
    // the wizard.
    EXPECT_EQ(Finish(runs[ended]), 10u);
    EXPECT_EQ(CloseWizard(runs[1 - ended]), 0u);
    // A single record shows that the refused run never started its BeforeSetup.
    EXPECT_EQ(Records().size(), 1u);
    EXPECT_TRUE(NewWorkspaces().empty());
}

TEST_F(SetupRun, RunningProductIsReportedAndCancelEndsTheRun) {
    // The process id keeps the mutex name unique to this test process.
    std::string mutexName = "QbTestProduct" + std::to_string(GetCurrentProcessId());
    // While this handle is held, the setup counts the product as running.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    AddProbe("before.exe");
    WriteText(package() / "de.lng", "[Requester]\r\nRQ4_Titel=Achtung\r\nRQ4_Msg=Bitte $Titel und $titel beenden\r\n");
    struct Case {
        std::string ini;
        int answer;
    } cases[] = {
        {"[Task]\r\nMutexString = " + mutexName + " \r\n", IDCANCEL},
        {"[Task]\r\nMutexString=" + mutexName + "\r\n", IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Ini("[Settings]\r\nLanguage=de.lng#7|\r\n[Info]\r\nTitel=Demo Tool\r\n[UserTask]\r\nBeforeSetup=before.exe\r\n" + c.ini);
        fs::remove(log());
        // This snapshot is taken per case, so a workspace left by this case's run would not be in
        // it.
        std::set<fs::path> earlier = Workspaces();
        HANDLE process = Start(Build());
        MessageBoxSeen box;
        ASSERT_TRUE(WaitForMessageBox(box));
        EXPECT_EQ(box.caption, "Achtung");
        // The language's message is followed by "\nThen press OK!".
        EXPECT_EQ(box.text, "Bitte Demo Tool und $titel beenden\nThen press OK!");
        Answer(box, c.answer);
        // OK goes on into the wizard, which must be closed. Cancel ends the run by itself with
        // exit code 0.
        EXPECT_EQ(c.answer == IDOK ? CloseWizard(process) : Finish(process), 0u);
        // Cancel removes the workspace and runs nothing more; OK goes on with BeforeSetup.
        EXPECT_EQ(fs::exists(log()), c.answer == IDOK);
        // No new workspace may remain after either answer.
        for (const fs::path& workspace : Workspaces()) EXPECT_TRUE(earlier.count(workspace)) << workspace;
    }
    // After the mutex handle is closed, the final run must find the product not running.
    CloseHandle(mutex);

    // Without the mutex held the product does not count as running, whatever else runs.
    fs::remove(log());
    EXPECT_EQ(Run("/Q"), 0u);
    EXPECT_TRUE(fs::exists(log()));
}

TEST_F(SetupRun, RunningProgramIsFoundByItsFileName) {
    // A copy of the probe under its own name, so a process named QbRunning.exe is running.
    fs::copy_file(ProbePath(), scratch.path() / "QbRunning.exe");
    // sleep=20000 keeps it alive through both cases; it is ended explicitly at the end.
    HANDLE running = Start(scratch.path() / "QbRunning.exe", "sleep=20000");
    // The log record proves the program is already running before the first setup looks for it.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(log()); })) << "the running program did not start";
    // The lower-case name still finds the running program; a name with a folder does not.
    for (const char* progExe : {"qbrunning.exe", "bin\\QbRunning.exe"}) {
        SCOPED_TRACE(progExe);
        // ProgExe is given here, so Ini adds no app.exe.
        Ini(std::string("[Settings]\r\nProgExe=") + progExe + "\r\n");
        HANDLE process = Start(Build());
        bool folderInName = strchr(progExe, '\\') != nullptr;
        // With a folder in the name nothing is found: no warning comes before the wizard.
        if (!folderInName) {
            MessageBoxSeen box;
            ASSERT_TRUE(WaitForMessageBox(box));
            EXPECT_EQ(box.caption, "Quillbox - Warning");
            EXPECT_EQ(box.text, "Close Program '--- unkown ---' first!\nThen press OK!");
            Answer(box, IDOK);
        }
        EXPECT_EQ(CloseWizard(process), 0u);
    }
    // The long-sleeping program is ended so it does not outlive the test.
    TerminateProcess(running, 0);
    CloseHandle(running);
}

TEST_F(SetupRun, LanguageWindowOffersTheFilesWhenNoneMatches) {
    std::string mutexName = "QbTestLanguage" + std::to_string(GetCurrentProcessId());
    // Every interactive run stops at the running-product box. That box's caption comes from the
    // chosen language's RQ4_Titel, which shows which language was taken.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    WriteText(package() / "first.lng", "[Requester]\r\nRQ4_Titel=First\r\n");
    WriteText(package() / "second.lng", "[Requester]\r\nRQ4_Titel=Second\r\n");
    // Wine's user language is English (9): no entry matches, so the user is asked.
    Ini("[Settings]\r\nLanguage=first.lng#1|second.lng#2|\r\n[Task]\r\nMutexString=" + mutexName + "\r\n");
    fs::path setup = Build();
    struct Case {
        int select;  // -1: keep the preselection, -2: close the window
        const char* caption;
    } cases[] = {{-1, "First"}, {1, "Second"}, {-2, "Quillbox - Warning"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        HANDLE process = Start(setup);
        // The language window is found by its title, which starts with a blank.
        HWND window = WaitForWindow(" Quillbox");
        ASSERT_TRUE(window);
        HWND combo = GetDlgItem(window, 42);
        // The combo lists the file names without ".lng", each with a leading blank, in setup.ini
        // order; the first is preselected.
        EXPECT_EQ(ComboItems(combo), (std::vector<std::string>{" first", " second"}));
        EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(ControlText(window, 43), "OK");
        // The window has no system menu; the test closes it through Close.
        EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_SYSMENU);
        if (c.select >= 0) SendMessageA(combo, CB_SETCURSEL, c.select, 0);
        if (c.select == -2)
            Close(window);
        else
            Click(window, 43);
        MessageBoxSeen box;
        ASSERT_TRUE(WaitForMessageBox(box));
        EXPECT_EQ(box.caption, c.caption);
        Answer(box, IDOK);
        EXPECT_EQ(CloseWizard(process), 0u);
    }
    // A silent run asks nobody: the first language is taken (its running-product answer ends the run).
    EXPECT_EQ(Run("/Q"), 6u);
    // The silent run has left no language window behind.
    EXPECT_FALSE(FindWindowA(nullptr, " Quillbox"));

    // A matching entry is taken without a window.
    Ini("[Settings]\r\nLanguage=second.lng#7|first.lng#9|\r\n[Task]\r\nMutexString=" + mutexName + "\r\n");
    HANDLE process = Start(Build());
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, "First");
    Answer(box, IDOK);
    EXPECT_EQ(CloseWizard(process), 0u);
    CloseHandle(mutex);
}

TEST_F(SetupRun, WorkspaceThatCannotBeCreatedShowsOneErrorForAnAdministrator) {
    Ini("[Info]\r\nTitel=Demo\r\n");
    // TMP points two levels into a folder that does not exist, and the child inherits it, so the
    // workspace cannot be made.
    SetEnvironmentVariableA("TMP", (scratch.path() / "missing" / "deeper").string().c_str());
    HANDLE process = Start(Build());
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, "Error - Copy File");
    EXPECT_EQ(box.text, "Copying file(s) failed.");
    Answer(box, IDOK);
    // After the single error box, the process must end without showing another.
    EXPECT_TRUE(EndsWithoutMessageBox(process));
    // A failed workspace ends the run with exit code 5.
    EXPECT_EQ(Finish(process), 5u);
}

TEST_F(SetupRun, LoginWindowRetriesForAUserWithoutAdministratorRights) {
    Ini("[Info]\r\nTitel=Demo\r\n");
    SetEnvironmentVariableA("TMP", (scratch.path() / "missing" / "deeper").string().c_str());
    // The seam reports no administrator rights. QB_SEAM_PASSWORD sets the password that the login
    // accepts.
    SetEnvironmentVariableA("QB_SEAM_ADMIN", "never");
    SetEnvironmentVariableA("QB_SEAM_PASSWORD", "secret");
    HANDLE process = Start(Build(SeamStubPath()));

    HWND login = WaitForWindow(" Login as administrator");
    ASSERT_TRUE(login);
    // In the login window, 62 is the user field, 64 the password field and 65 the Login button.
    // Control 66 is checked only for existence.
    EXPECT_EQ(ControlText(login, 61), "Username:");
    EXPECT_EQ(ControlText(login, 63), "Password:");
    EXPECT_EQ(ControlText(login, 65), "Login");
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(login, 64), GWL_STYLE) & ES_PASSWORD);
    EXPECT_TRUE(GetDlgItem(login, 66));
    RECT client;
    GetClientRect(login, &client);
    // The client area must be 260 by 135.
    EXPECT_EQ(client.right, 260);
    EXPECT_EQ(client.bottom, 135);

    // An empty user name and "bob", both with a wrong password, each fail, and each failure clears
    // both fields.
    for (const char* user : {"", "bob"}) {
        SetControlText(login, 62, user);
        SetControlText(login, 64, "wrong");
        Click(login, 65);
        MessageBoxSeen failed;
        ASSERT_TRUE(WaitForMessageBox(failed));
        EXPECT_EQ(failed.caption, "Error - Login");
        EXPECT_EQ(failed.text, "Login failed.");
        Answer(failed, IDOK);
        // The fields are cleared once the box has returned.
        WaitUntil([&] { return ControlText(login, 62).empty() && ControlText(login, 64).empty(); });
        EXPECT_EQ(ControlText(login, 62), "");
        EXPECT_EQ(ControlText(login, 64), "");
    }
    // "secret" matches the seam password, so this login succeeds and the window closes.
    SetControlText(login, 62, "admin");
    SetControlText(login, 64, "secret");
    Click(login, 65);
    // The second attempt fails too (the folder above is still missing): the error follows.
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_FALSE(IsWindow(login));
    EXPECT_EQ(box.caption, "Error - Copy File");
    Answer(box, IDOK);
    EXPECT_EQ(Finish(process), 5u);
}

TEST_F(SetupRun, ClosingTheLoginWindowGoesOnWithTheError) {
    SetEnvironmentVariableA("TMP", (scratch.path() / "missing" / "deeper").string().c_str());
    SetEnvironmentVariableA("QB_SEAM_ADMIN", "never");
    HANDLE process = Start(Build(SeamStubPath()));
    HWND login = WaitForWindow(" Login as administrator");
    ASSERT_TRUE(login);
    // Closing the window counts as giving up the login, and the run goes on to the usual copy
    // error.
    Close(login);
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, "Error - Copy File");
    Answer(box, IDOK);
    EXPECT_EQ(Finish(process), 5u);
}

// /Q answers every question itself: a box or a login window would wait for a person forever.
TEST_F(SetupRun, SilentRunShowsNoWindowAndAsksNobody) {
    std::string mutexName = "QbTestSilent" + std::to_string(GetCurrentProcessId());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    AddProbe("before.exe");
    AddProbe("after.exe");
    struct Case {
        const char* name;
        std::string ini;
        bool workspaceFails;  // as for a user without administrator rights
        std::vector<std::string> programs;
        DWORD exitCode;
    } cases[] = {
        {"missing BeforeSetup", "[UserTask]\r\nBeforeSetup=missing.exe\r\nAfterSetup=after.exe\r\n", false, {}, 2},
        {"product running", "[Task]\r\nMutexString=" + mutexName + "\r\n[UserTask]\r\nBeforeSetup=before.exe\r\n",
         false, {}, 6},
        {"workspace cannot be made", "[Info]\r\nTitel=Demo\r\n", true, {}, 5},
        {"nothing in the way", "[UserTask]\r\nBeforeSetup=before.exe\r\nAfterSetup=after.exe\r\n", false,
         {"before.exe", "after.exe"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ini(c.ini);
        fs::remove(log());
        // Passing nullptr removes TMP, so only the failing case redirects it; both variables are
        // reset on every case.
        SetEnvironmentVariableA("TMP", c.workspaceFails ? (scratch.path() / "missing" / "deeper").string().c_str() : nullptr);
        SetEnvironmentVariableA("QB_SEAM_ADMIN", c.workspaceFails ? "never" : nullptr);
        HANDLE process = Start(Build(SeamStubPath()), "/Q");
        // A run still going after 20000 ms is killed with code 1. That never equals 999, so a hung
        // run fails the exit-code check too.
        bool ended = WaitForSingleObject(process, 20000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "the silent run waits for somebody";
        if (!ended) TerminateProcess(process, 1);
        EXPECT_EQ(Finish(process), ended ? c.exitCode : 999u);
        // Without a log, no task ran; that is expected wherever programs is empty.
        EXPECT_EQ(fs::exists(log()) ? ProgramsRun(Records()) : std::vector<std::string>{}, c.programs);
    }
    CloseHandle(mutex);
}

// Without its package the setup program has nothing to install: it says so (quietly under /Q)
// and leaves nothing behind.
TEST_F(SetupRun, StubWithoutPackageReportsTheMissingPackage) {
    // A copy of the stub with no package appended.
    fs::copy_file(StubPath(), scratch.path() / "bare.exe");
    EXPECT_EQ(Finish(Start(scratch.path() / "bare.exe", "/Q /P:C:\\Nowhere")), 2u);
    HANDLE process = Start(scratch.path() / "bare.exe");
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, "Quillbox - Error");
    EXPECT_EQ(box.text, "The setup file is damaged or incomplete. Please download it again.");
    Answer(box, IDOK);
    EXPECT_EQ(Finish(process), 2u);
    EXPECT_TRUE(NewWorkspaces().empty());
    EXPECT_FALSE(fs::exists("C:\\Nowhere"));
}

}  // namespace
