// Starting programs, the running check and the workspace removal, against real processes: the
// probe program next to this test records how it was started.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "base/text_ops.h"
#include "base/programs.h"
#include "run/user_tasks.h"
#include "run/workspace.h"
#include "test_support.h"
#include "windows_support.h"

namespace {

fs::path ProbeProgram() { return TestFolder() / "task_probe.exe"; }

// Compares with fs::equivalent, so letter case and spelling do not matter, only whether both paths
// name the same existing folder. The error_code overload turns a missing folder into false instead
// of an exception. For example, "C:\x\work dir\" has an empty filename, so it is cut to "C:\x\work
// dir" before the comparison.
bool SameFolder(const std::string& folder, fs::path expected) {
    std::error_code error;
    if (!expected.has_filename()) expected = expected.parent_path();  // the trailing backslash of setup folders
    return fs::equivalent(fs::path(folder), expected, error);
}

// Kills and releases a kept program when a test ends early, so that no probe outlives it.
struct KeptChild {
    ChildProgram child;
    // Kills only a program that is still running. It then waits up to 5000 ms for the handle to be
    // signalled, so the process has really ended before ChildClose releases the handle. A child
    // already closed or never started goes straight to ChildClose.
    ~KeptChild() {
        if (ChildIsRunning(child)) {
            ChildKill(child);
            WaitForSingleObject(child.process.get(), 5000);
        }
        ChildClose(child);
    }
};

// Whatever the caller left in a ChildProgram before it is handed over: a handle of its own, which
// the start releases.
ChildProgram LeftOver() {
    // The unnamed event gives a valid handle of another kind, and 77 a nonzero id, so a test can
    // tell that StartProgram cleared both rather than left them.
    ChildProgram child;
    child.process.Reset(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    child.processId = 77;
    return child;
}

// True only when the handle is signalled within 5000 ms and ChildIsRunning agrees, so a child that
// was told to end but has not yet ended fails it.
bool WaitUntilEnded(const ChildProgram& child) {
    return WaitForSingleObject(child.process.get(), 5000) == WAIT_OBJECT_0 && !ChildIsRunning(child);
}

class ProbeTest : public ::testing::Test {
protected:
    // QB_PROBE_LOG is set in this process before any probe starts, because started programs
    // inherit its environment; the first StartProgram test checks that inheritance with
    // SetupTmpDir.
    void SetUp() override { SetEnvironmentVariableA("QB_PROBE_LOG", log().string().c_str()); }
    void TearDown() override { SetEnvironmentVariableA("QB_PROBE_LOG", nullptr); }

    fs::path log() const { return scratch.path() / "probe.log"; }
    // Each record answers keys such as program, commandline, args, cwd and SetupTmpDir. Each probe
    // run adds one record, so the count tells how many probes ran since the log was last removed.
    std::vector<ProbeRecord> Records() const { return ReadProbeLog(log()); }
    // A copy of the probe at `relative` below the scratch folder.
    std::string Probe(const std::string& relative) const {
        fs::path path = scratch.path() / relative;
        fs::create_directories(path.parent_path());
        fs::copy_file(ProbeProgram(), path, fs::copy_options::overwrite_existing);
        return path.string();
    }
    fs::path Folder(const std::string& relative) const {
        fs::create_directories(scratch.path() / relative);
        return scratch.path() / relative;
    }

    ScratchDir scratch;
};

TEST(ProbeProgram, IsBuiltNextToTheTests) { ASSERT_TRUE(fs::exists(ProbeProgram())) << ProbeProgram(); }

using StartProgramTest = ProbeTest;

TEST_F(StartProgramTest, BuildsTheCommandLineAndRunsInTheGivenFolder) {
    std::string program = Probe("program files\\before.exe");
    // The folder is passed with a trailing backslash, and the probe's SetupTmpDir must come back
    // byte for byte with it.
    std::string work = Folder("work dir").string() + "\\";
    // Set only in this process, so the probe reporting the same value shows that the child
    // inherited the environment; it is cleared at the end of the test.
    SetEnvironmentVariableA("SetupTmpDir", work.c_str());
    // Unquoted paths are wrapped in quotes and already quoted ones are taken as they stand. The
    // parameters follow after one blank exactly as given, double blank included, and empty
    // parameters add no blank at all.
    struct Case {
        std::string path, parameters, commandLine, arguments;
    } cases[] = {
        {program, "alpha  beta=2", "\"" + program + "\" alpha  beta=2", "alpha  beta=2"},
        {program, "", "\"" + program + "\"", ""},
        // Already quoted: taken as it is.
        {"\"" + program + "\"", "x", "\"" + program + "\" x", "x"},
        {"\"" + program + "\"", "", "\"" + program + "\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        // Removing the log first leaves only this case's record in it.
        fs::remove(log());
        // WaitForEnd returns only once the probe has ended, so its record is complete when read.
        ASSERT_TRUE(StartProgram(c.path.c_str(), c.parameters.c_str(), work.c_str(), WaitForEnd, nullptr));
        std::vector<ProbeRecord> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["program"], "before.exe");
        EXPECT_EQ(records[0]["commandline"], c.commandLine);
        EXPECT_EQ(records[0]["args"], c.arguments);
        EXPECT_TRUE(SameFolder(records[0]["cwd"], work)) << records[0]["cwd"];
        EXPECT_EQ(records[0]["SetupTmpDir"], work) << "environment inherited";
    }
    SetEnvironmentVariableA("SetupTmpDir", nullptr);
}

TEST_F(StartProgramTest, WithoutFolderRunsInTheSetupsCurrentFolder) {
    std::string program = Probe("probe.exe");
    fs::path current = Folder("current");
    // The current folder is saved and restored straight after the start, before any assertion, so
    // a failed start cannot leave the test process in the scratch folder.
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(current.string().c_str()));
    // An empty folder argument makes the program inherit the caller's current folder.
    bool started = StartProgram(program.c_str(), "", "", WaitForEnd, nullptr);
    SetCurrentDirectoryA(before);
    ASSERT_TRUE(started);
    std::vector<ProbeRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(SameFolder(records[0]["cwd"], current)) << records[0]["cwd"];
}

TEST_F(StartProgramTest, WaitForEndReturnsOnlyAfterTheProgramEnded) {
    std::string program = Probe("probe.exe");
    KeptChild kept;
    auto start = std::chrono::steady_clock::now();
    // The probe sleeps 800 ms, and requiring at least 700 ms leaves 100 ms for clock coarseness.
    // KeepHandle keeps the ended process's handle, so the running check can still be asked
    // afterwards.
    ASSERT_TRUE(StartProgram(program.c_str(), "sleep=800", "", WaitForEnd | KeepHandle, &kept.child));
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(700));
    EXPECT_FALSE(ChildIsRunning(kept.child));
    EXPECT_EQ(Records().size(), 1u);
}

TEST_F(StartProgramTest, WithoutWaitForEndReturnsWhileTheProgramRuns) {
    std::string program = Probe("probe.exe");
    KeptChild kept;
    // The 30-second sleep keeps the probe running through every check; KeptChild kills it when the
    // test ends.
    ASSERT_TRUE(StartProgram(program.c_str(), "sleep=30000", "", KeepHandle, &kept.child));
    ASSERT_TRUE(kept.child.process.valid());
    EXPECT_EQ(kept.child.processId, GetProcessId(kept.child.process.get()));
    EXPECT_TRUE(ChildIsRunning(kept.child));
    EXPECT_EQ(ChildExitCode(kept.child), (uint32_t)STILL_ACTIVE);
}

TEST_F(StartProgramTest, KeptHandleReportsTheExitCode) {
    std::string program = Probe("probe.exe");
    // Exit codes 0 to 255 come back unchanged through the kept handle. ChildClose then empties
    // both the handle and the id, which leaves KeptChild's destructor nothing to do.
    for (uint32_t code : {0u, 1u, 2u, 255u}) {
        SCOPED_TRACE(code);
        KeptChild kept;
        std::string parameters = "exit=" + std::to_string(code);
        ASSERT_TRUE(StartProgram(program.c_str(), parameters.c_str(), "", WaitForEnd | KeepHandle, &kept.child));
        ASSERT_TRUE(kept.child.process.valid());
        EXPECT_NE(kept.child.processId, 0u);
        EXPECT_EQ(ChildExitCode(kept.child), code);
        ChildClose(kept.child);
        EXPECT_FALSE(kept.child.process.valid());
        EXPECT_EQ(kept.child.processId, 0u);
    }
}

TEST_F(StartProgramTest, WithoutKeepHandleNothingIsKept) {
    std::string program = Probe("probe.exe");
    // Neither run uses KeepHandle. Whatever the caller left in the ChildProgram is released and
    // zeroed even though a pointer was passed, whether the start waits or not.
    for (uint32_t flags : {0u, (uint32_t)WaitForEnd}) {
        SCOPED_TRACE(flags);
        fs::remove(log());
        ChildProgram kept = LeftOver();
        ASSERT_TRUE(StartProgram(program.c_str(), "", "", flags, &kept));
        EXPECT_FALSE(kept.process.valid());
        EXPECT_EQ(kept.processId, 0u);
        // Not waited for: the probe still writes its record soon.
        for (int i = 0; i < 100 && Records().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(Records().size(), 1u);
    }
}

TEST_F(StartProgramTest, KillEndsTheProgramWithMinusOne) {
    std::string program = Probe("probe.exe");
    KeptChild kept;
    ASSERT_TRUE(StartProgram(program.c_str(), "sleep=30000", "", KeepHandle, &kept.child));
    ASSERT_TRUE(ChildIsRunning(kept.child));
    // ChildKill only asks for the end, and WaitUntilEnded then waits for it. The exit code
    // 0xFFFFFFFF is minus one read as an unsigned 32-bit value.
    ChildKill(kept.child);
    ASSERT_TRUE(WaitUntilEnded(kept.child));
    EXPECT_EQ(ChildExitCode(kept.child), 0xFFFFFFFFu);
    EXPECT_TRUE(kept.child.process.valid()) << "killing keeps the handle";
}

// A default ChildProgram holds no handle. It counts as not running with exit code 0, and kill and
// close leave it untouched instead of failing.
TEST(ChildProgramNone, IsNotRunningAndIgnoresKillAndClose) {
    ChildProgram none;
    EXPECT_FALSE(ChildIsRunning(none));
    EXPECT_EQ(ChildExitCode(none), 0u);
    ChildKill(none);
    ChildClose(none);
    EXPECT_FALSE(none.process.valid());
}

// Documents go to the program registered for their extension, here the probe itself.
class ShellOpenTest : public ProbeTest {
protected:
    // Registers .qbprobedoc with an open command that runs a copy of the probe named opener.exe,
    // with the document as "%1" and any further parameters as %*. The ASSERTs stop the test before
    // the document is written if the registry refuses the keys.
    void SetUp() override {
        ProbeTest::SetUp();
        std::string command = "\"" + Probe("opener\\opener.exe") + "\" \"%1\" %*";
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, ".qbprobedoc", REG_SZ, "QbProbeDocument", 0), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "QbProbeDocument\\shell\\open\\command", REG_SZ, command.c_str(), 0),
                  ERROR_SUCCESS);
        document = scratch.path() / "documents" / "read me.qbprobedoc";
        WriteText(document, "text");
    }
    void TearDown() override {
        // RegDeleteTreeA removes each key with all its subkeys, so the shell\open\command chain
        // goes along with QbProbeDocument.
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ".qbprobedoc");
        RegDeleteTreeA(HKEY_CLASSES_ROOT, "QbProbeDocument");
        ProbeTest::TearDown();
    }
    fs::path document;
};

TEST_F(ShellOpenTest, OpensADocumentInItsOwnFolderWithTheParameters) {
    KeptChild kept;
    // With no folder given, a document is opened in its own folder, unlike a program. exit=2
    // reaches the probe through %*, so exit code 2 shows that both the parameters and the kept
    // handle came through the shell.
    ASSERT_TRUE(StartProgram(document.string().c_str(), "exit=2 more", "", WaitForEnd | KeepHandle, &kept.child));
    ASSERT_TRUE(kept.child.process.valid()) << "the shell hands the process back";
    EXPECT_NE(kept.child.processId, 0u);
    EXPECT_EQ(ChildExitCode(kept.child), 2u);
    std::vector<ProbeRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["program"], "opener.exe");
    EXPECT_NE(records[0]["args"].find(document.string()), std::string::npos) << records[0]["args"];
    EXPECT_NE(records[0]["args"].find("exit=2 more"), std::string::npos) << records[0]["args"];
    EXPECT_TRUE(SameFolder(records[0]["cwd"], document.parent_path())) << records[0]["cwd"];
}

TEST_F(ShellOpenTest, OpensADocumentInTheGivenFolder) {
    fs::path work = Folder("work");
    std::string quoted = "\"" + document.string() + "\"";
    // A quoted document path is accepted as for programs, and a folder that is given replaces the
    // document's own.
    ASSERT_TRUE(StartProgram(quoted.c_str(), "", work.string().c_str(), WaitForEnd, nullptr));
    std::vector<ProbeRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0]["args"].find(document.string()), std::string::npos) << records[0]["args"];
    EXPECT_TRUE(SameFolder(records[0]["cwd"], work)) << records[0]["cwd"];
}

TEST_F(ShellOpenTest, NothingToStartGivesNone) {
    fs::path unassociated = scratch.path() / "data.qbnoassociation";
    WriteText(unassociated, "text");
    // Covers three ways to fail: a file whose extension has no association, a program that does
    // not exist, and a registered document that does not exist. Each returns false, clears what
    // the caller left in the ChildProgram and starts nothing, so the log stays empty.
    for (const fs::path& path : {unassociated, scratch.path() / "missing.exe", scratch.path() / "missing.qbprobedoc"}) {
        SCOPED_TRACE(path.string());
        ChildProgram kept = LeftOver();
        EXPECT_FALSE(StartProgram(path.string().c_str(), "", "", WaitForEnd | KeepHandle, &kept));
        EXPECT_FALSE(kept.process.valid());
        EXPECT_EQ(kept.processId, 0u);
    }
    EXPECT_TRUE(Records().empty());
}

TEST(UpperCaseAnsi, LowersOnlyLettersAndTheHighestBytesBy32) {
    // Each case pairs a text with its expected result. The characters just outside a-z and A-Z
    // must pass through unchanged, and an empty text must come back empty.
    struct Case {
        const char* text;
        const char* upper;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {"Setup.EXE 0123456789", "SETUP.EXE 0123456789"},
        {"`{@[", "`{@["},  // the neighbours of a-z and A-Z
        {"\xE0\xE4\xF6\xF7\xFE\xFF", "\xC0\xC4\xD6\xD7\xDE\xDF"},
        {"\xDF\x9A\x8A\xC4\xDE\xBF", "\xDF\x9A\x8A\xC4\xDE\xBF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(std::string(UpperCaseAnsi(c.text).c_str()), c.upper) << c.text;
}

TEST(IsMutexHeld, TellsWhetherTheMutexExists) {
    // The process id and tick count make a name that no other process and no earlier run holds.
    std::string name = "QbProgramsTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    EXPECT_FALSE(IsMutexHeld(name.c_str()));
    // Asking twice shows that the check itself leaves no mutex of that name behind.
    EXPECT_FALSE(IsMutexHeld(name.c_str())) << "the check must not leave its own mutex behind";
    HANDLE held = CreateMutexA(nullptr, FALSE, name.c_str());
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(IsMutexHeld(name.c_str()));
    // Closing the only handle destroys the mutex, so the last check finds no mutex again.
    CloseHandle(held);
    EXPECT_FALSE(IsMutexHeld(name.c_str()));
}

// A probe that runs under a name no other process has.
class RunningProbeTest : public ProbeTest {
protected:
    void SetUp() override {
        ProbeTest::SetUp();
        // The copy named QbRunMe.exe is started without waiting and sleeps 30 seconds, so it stays
        // in the process list for the whole test; KeptChild ends it afterwards.
        ASSERT_TRUE(StartProgram(Probe("QbRunMe.exe").c_str(), "sleep=30000", "", KeepHandle, &running.child));
        ASSERT_TRUE(ChildIsRunning(running.child));
    }
    KeptChild running;
};

TEST_F(RunningProbeTest, FindRunningProcessComparesFileNamesInUpperCase) {
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"qbrunme.exe", true},       {"QBRUNME.EXE", true}, {"QbRunMe.exe", true},
        {"bin\\qbrunme.exe", false}, {"qbrunme", false},    {"qbrunme.exe ", false},
        {"QbRunOther.exe", false},   {"", false},
    };
    // Only the bare file name matches, in any letter case. A path, a name without its extension or
    // with a trailing blank, another name and the empty string are not found.
    for (const Case& c : cases) EXPECT_EQ(FindRunningProcess(c.name), c.found) << "'" << c.name << "'";

    ChildKill(running.child);
    // The wait makes sure the process has ended before the process list is read again.
    ASSERT_TRUE(WaitUntilEnded(running.child));
    EXPECT_FALSE(FindRunningProcess("qbrunme.exe")) << "an ended program no longer counts";
}

TEST_F(RunningProbeTest, IsProductRunningAsksTheMutexFirstThenTheProcessList) {
    std::string unique = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount());
    std::string heldName = "QbProductHeld-" + unique, freeName = "QbProductFree-" + unique;
    HANDLE held = CreateMutexA(nullptr, FALSE, heldName.c_str());
    ASSERT_NE(held, nullptr);
    // A non-empty mutex name decides alone. With no mutex name, ProgExe is sought in the process
    // list as FindRunningProcess does it, and with neither the product counts as not running.
    struct Case {
        std::string mutex, progExe;
        bool running;
    } cases[] = {
        {heldName, "", true},
        {heldName, "qbrunme.exe", true},
        // The mutex decides alone, even when ProgExe runs.
        {freeName, "qbrunme.exe", false},
        {freeName, "", false},
        {"", "QBRUNME.exe", true},
        {"", "bin\\qbrunme.exe", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mutex '" + c.mutex + "', ProgExe '" + c.progExe + "'");
        SetupState state;
        state.config.MutexString = c.mutex.c_str();
        state.config.ProgExe = c.progExe.c_str();
        // Preset to the opposite of the expected answer, so the test sees that IsProductRunning
        // writes ProductRunning as well as returning it.
        state.run.ProductRunning = !c.running;
        EXPECT_EQ(IsProductRunning(state), c.running);
        EXPECT_EQ(state.run.ProductRunning, c.running);
    }
    CloseHandle(held);
    // freeName was asked about in the cases, and its absence now shows that the check does not
    // keep the mutex it opened.
    EXPECT_FALSE(IsMutexHeld(freeName.c_str())) << "the running check closed its mutex";
}

// The workspace goes whole, read-only files and subfolders included; only a file in use stays,
// and with it the folder.
TEST(RemoveWorkspace, RemovesTheWholeFolderButAFileInUse) {
    // Names ending in a backslash are folders.
    struct Case {
        const char* name;
        std::vector<std::string> items;
        std::string readOnly, heldOpen;
        // Must match the whole tree below the workspace, folders included, as the loop at the end
        // collects it; readOnly and heldOpen each name one item or are empty.
        std::set<std::string> left;
    } cases[] = {
        {"only files", {"setup.ini", "before.exe", "no extension", ".hidden"}, "", "", {}},
        {"empty workspace", {}, "", "", {}},
        {"read-only file", {"setup.ini", "locked.txt"}, "locked.txt", "", {}},
        {"file in use", {"setup.ini", "while.exe"}, "", "while.exe", {"while.exe"}},
        {"subfolder", {"setup.ini", "docs\\guide.txt", "docs\\deeper\\x.txt"}, "", "", {}},
        {"empty subfolder", {"setup.ini", "empty\\"}, "", "", {}},
        {"file in use in a subfolder", {"setup.ini", "docs\\guide.txt"}, "", "docs\\guide.txt", {"docs", "docs\\guide.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch;
        fs::path workspace = scratch.path() / "{0F6D1C2A-93B4-4E6A-8C21-5A7B90E3D412}";
        fs::create_directories(workspace);
        for (const std::string& item : c.items) {
            // An item ending in a backslash becomes an empty folder; any other item becomes a file
            // holding its own name.
            if (item.back() == '\\')
                fs::create_directories(workspace / item);
            else
                WriteText(workspace / item, item);
        }
        if (!c.readOnly.empty()) SetFileAttributesA((workspace / c.readOnly).string().c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE held = INVALID_HANDLE_VALUE;
        // Opened without FILE_SHARE_DELETE, so Windows refuses to delete the file while the handle
        // is open, and that is what keeps it.
        if (!c.heldOpen.empty())
            held = CreateFileA((workspace / c.heldOpen).string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

        SetupState state;
        // The workspace is given with a trailing backslash.
        state.paths.SetupTmpDir = (workspace.string() + "\\").c_str();
        RemoveWorkspace(state);
        // Closing only after RemoveWorkspace has returned keeps the file in use for the whole
        // removal.
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        // In the subfolder case the expected set holds docs as well as docs\guide.txt, because a
        // folder that still holds a file in use stays with it.
        std::set<std::string> left;
        if (fs::exists(workspace))
            for (auto& item : fs::recursive_directory_iterator(workspace))
                left.insert(fs::relative(item.path(), workspace).string());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(fs::exists(workspace), !c.left.empty()) << "the folder goes only when nothing is left in it";
    }
}

}  // namespace
