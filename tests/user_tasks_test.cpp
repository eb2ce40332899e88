// The user tasks that run alongside and after the wizard, and the end of an interactive run.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/programs.h"
#include "run/user_tasks.h"
#include "test_support.h"
#include "windows_support.h"

namespace {

class UserTasks : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable is set before any probe starts, so each child process inherits it and
        // writes its records to this fixture's own log.
        SetEnvironmentVariableA("QB_PROBE_LOG", log().string().c_str());
        fs::create_directories(workspace());
        // The tests below set bare file names such as "while.exe" and expect them to run, so the
        // tasks are looked up in this folder, which is given with a trailing separator.
        state.paths.SetupTmpDir = (workspace().string() + "\\").c_str();
    }
    void TearDown() override {
        // Both child slots are killed if still running and then closed. A failed test therefore
        // leaves no probe sleeping for 30 seconds and no process handle open for the next test.
        for (ChildProgram* child : {&state.run.WhileProcess, &state.run.AfterProcess}) {
            if (ChildIsRunning(*child)) ChildKill(*child);
            ChildClose(*child);
        }
        SetEnvironmentVariableA("QB_PROBE_LOG", nullptr);
    }
    fs::path workspace() const { return scratch.path() / "workspace"; }
    fs::path log() const { return scratch.path() / "probe.log"; }
    // Copies the probe program under the given name, so the code under test finds a real
    // executable. Overwriting lets a loop add it again after an earlier run has removed the
    // workspace.
    void AddProbe(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::copy_file(TestFolder() / "task_probe.exe", folder / name, fs::copy_options::overwrite_existing);
    }

    ScratchDir scratch;
    SetupState state;
};

TEST_F(UserTasks, WhileSetupRunsAlongsideAndIsStoppedByCancelOrFinish) {
    AddProbe(workspace(), "while.exe");
    state.config.WhileSetup = "while.exe";
    // The 30-second sleep keeps the probe alive far longer than the test, so any stop seen here
    // comes from the code under test.
    state.config.WhileParam = "sleep=30000";
    StartWhileSetup(state);
    ASSERT_TRUE(state.run.WhileProcess.process.valid());
    EXPECT_TRUE(ChildIsRunning(state.run.WhileProcess));
    // Waits up to 250 × 20 ms = 5 s for the log, so the stop below meets a program that has really
    // started rather than one still loading.
    for (int i = 0; i < 250 && !fs::exists(log()); ++i) Sleep(20);  // started for real, record written

    auto start = std::chrono::steady_clock::now();
    StopWhileSetup(state);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));  // the pause after the kill
    EXPECT_FALSE(state.run.WhileProcess.process.valid());  // killed and released
    EXPECT_EQ(ReadProbeLog(log()).size(), 1u);
    // A second call on the slot that was already released must simply return.
    StopWhileSetup(state);  // nothing left to stop
}

TEST_F(UserTasks, ClosingTheWindowStopsWhileSetupOnlyWithStartQbInTheWorkspace) {
    AddProbe(workspace(), "while.exe");
    state.config.WhileSetup = "while.exe";
    state.config.WhileParam = "sleep=30000";
    StartWhileSetup(state);
    ASSERT_TRUE(state.run.WhileProcess.process.valid());
    // There is no StartQB.exe in the workspace yet, so this call must leave the probe running.
    StopWhileSetupOnClose(state);
    EXPECT_TRUE(ChildIsRunning(state.run.WhileProcess));

    // Only the presence of the marker file in the workspace matters, not its contents.
    WriteText(workspace() / "StartQB.exe", "marker");
    StopWhileSetupOnClose(state);
    EXPECT_FALSE(ChildIsRunning(state.run.WhileProcess));
    EXPECT_TRUE(state.run.WhileProcess.process.valid());  // killed but still held
}

TEST_F(UserTasks, MissingOrUnnamedWhileSetupStartsNothing) {
    // An empty name and a name with no file behind it must both leave the slot invalid and start
    // no probe, so no log appears.
    for (const char* name : {"", "missing.exe"}) {
        state.config.WhileSetup = name;
        StartWhileSetup(state);
        EXPECT_FALSE(state.run.WhileProcess.process.valid()) << name;
    }
    EXPECT_FALSE(fs::exists(log()));
}

TEST_F(UserTasks, AfterSetupFollowsTaskModeAndCancel) {
    AddProbe(workspace(), "after.exe");
    // AfterSetup runs only for task modes 1 and 3, only when not cancelled, and only when the
    // named file exists. In every case RunAfterSetup returns with the process already released, so
    // it waits for the task to end.
    struct Case {
        const char* name;
        int taskMode;
        bool cancelled;
        bool runs;
    } cases[] = {
        {"after.exe", 1, false, true},   {"after.exe", 3, false, true},  {"after.exe", 2, false, false},
        {"after.exe", 0, false, false},  {"after.exe", -1, false, false}, {"after.exe", 1, true, false},
        {"missing.exe", 1, false, false}, {"", 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.taskMode) + (c.cancelled ? " cancelled" : ""));
        // The log is removed for each case, so its existence reflects only this case's run.
        fs::remove(log());
        state.config.AfterSetup = c.name;
        // -1 checks that a negative mode starts nothing.
        state.switches.TaskMode = (int8_t)c.taskMode;
        state.run.Cancelled = c.cancelled;
        RunAfterSetup(state);
        EXPECT_EQ(fs::exists(log()), c.runs);
        EXPECT_FALSE(state.run.AfterProcess.process.valid());  // waited for and released
    }
}

// Drives the end of a run through finish_driver.exe. The driver gets the workspace, the install
// folder, the program and AfterSetup names, the task mode and a flag string, and the test gets
// back the exit code of the whole process tree.
class FinishRunTest : public UserTasks {
protected:
    DWORD Finish(const std::string& flags, int taskMode = 1) {
        // Each folder is quoted with a trailing backslash. The backslash is doubled so that
        // standard command-line parsing keeps one backslash and does not take the closing quote as
        // escaped.
        std::string commandLine = "\"" + (TestFolder() / "finish_driver.exe").string() + "\" \"" +
                                  workspace().string() + "\\\\\" \"" + install().string() + "\\\\\" app.exe after.exe " +
                                  std::to_string(taskMode) + " " + flags;
        // The run does not wait for the installed program; the test does, for its record.
        return RunProcessTree(commandLine);
    }
    fs::path install() const { return scratch.path() / "Program Files" / "App"; }
    // Returns the program names in log order. A missing log means no probe ran, which gives an
    // empty list.
    std::vector<std::string> Programs() {
        std::vector<std::string> names;
        if (fs::exists(log()))
            for (const ProbeRecord& record : ReadProbeLog(log())) names.push_back(record.at("program"));
        return names;
    }
};

// Flag "s" chooses the program start. after.exe runs first in the workspace, then app.exe runs
// from the install folder with no arguments, and the workspace must be gone by the end.
TEST_F(FinishRunTest, RunsAfterSetupRemovesTheWorkspaceThenStartsTheProgram) {
    AddProbe(workspace(), "after.exe");
    AddProbe(install(), "app.exe");
    EXPECT_EQ(Finish("s"), 0u);
    EXPECT_EQ(Programs(), (std::vector<std::string>{"after.exe", "app.exe"}));
    std::vector<ProbeRecord> records = ReadProbeLog(log());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].at("cwd"), workspace().string());
    EXPECT_EQ(records[1].at("cwd"), install().string());
    EXPECT_EQ(records[1].at("args"), "");
    EXPECT_FALSE(fs::exists(workspace()));
}

// Each case adds after.exe again, because every run removes the workspace, including the cancelled
// one.
TEST_F(FinishRunTest, CancelRebootAndTheTaskModeDecideWhatFollows) {
    AddProbe(install(), "app.exe");
    struct Case {
        const char* flags;
        int taskMode;
        std::vector<std::string> programs;
        DWORD exitCode;
    } cases[] = {
        {"-", 1, {"after.exe"}, 0},             // program start not chosen
        {"c", 1, {}, 0},                        // Cancel (which also clears StartProg): no AfterSetup
        {"rs", 1, {"after.exe"}, 3010},         // the restart prompt instead of the program
        {"s", 2, {"app.exe"}, 0},               // task mode 2 keeps AfterSetup from running
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flags) + " " + std::to_string(c.taskMode));
        AddProbe(workspace(), "after.exe");
        fs::remove(log());
        EXPECT_EQ(Finish(c.flags, c.taskMode), c.exitCode);
        EXPECT_EQ(Programs(), c.programs);
        EXPECT_FALSE(fs::exists(workspace()));
    }
}

// Neither after.exe nor app.exe exists here, so the log stays absent and the run still exits with
// 0.
TEST_F(FinishRunTest, MissingProgramStartsNothing) {
    EXPECT_EQ(Finish("s"), 0u);
    EXPECT_FALSE(fs::exists(log()));
}

}  // namespace
