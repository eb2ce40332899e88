/*
 * Checks whether the product is running and drives the three user programs of setup.ini's UserTask
 * group. Each program is taken from the workspace and started with the workspace as its working
 * folder. BeforeSetup is waited for and ends the run with exit code 1. WhileSetup runs alongside
 * the wizard; its handle stays in state.run.WhileProcess until StopWhileSetup or
 * StopWhileSetupOnClose ends it. AfterSetup is waited for and then released. The /R task mode, and
 * for BeforeSetup also PrgFlag, decide which of the tasks run.
 */
#include "run/user_tasks.h"

#include "setup/run_failure.h"

#include <windows.h>

#include "base/file_system.h"
#include "base/programs.h"
#include "base/text_ops.h"
#include "run/workspace.h"

namespace {

// An empty name gives false without a file test, so the workspace folder itself is never taken for
// a task file.
bool TaskFileExists(const SetupState& state, const Str& name) {
    return !name.empty() && IsFile(state.paths.SetupTmpDir + name);
}

// Shared by both stop paths. It does not release the handle: StopWhileSetup does that afterwards,
// the close path does not.
void StopWhileProcess(SetupState& state) {
    ChildKill(state.run.WhileProcess);
    Sleep(500);
}

}  // namespace

bool IsProductRunning(SetupState& state) {
    // With a mutex name the process list is not consulted, whatever the mutex says.
    state.run.ProductRunning = state.config.MutexString.empty() ? FindRunningProcess(state.config.ProgExe)
                                                                : IsMutexHeld(state.config.MutexString);
    return state.run.ProductRunning;
}

bool CheckRunningProduct(SetupState& state) {
    if (!IsProductRunning(state)) return true;
    QuestionText question;
    question.caption = GetText(state.run.texts, Text::Requester_RQ4_Titel);
    question.text = ReplaceAll(GetText(state.run.texts, Text::Requester_RQ4_Msg), "$Titel", state.config.Titel) + "\n" +
                    GetText(state.run.texts, Text::Requester_RQ4_Msg2);
    // kSilentUi answers ProductRunning false, so a silent run always ends here while the product
    // runs.
    if (Ask(*state.run.ui, Question::ProductRunning, question)) return true;
    // The user's Cancel is a choice; a silent run had nobody to close the product.
    if (state.switches.Quiet) KeepFirstFailure(state, kExitProductRunning);
    RemoveWorkspace(state);
    return false;
}

bool RunBeforeSetup(SetupState& state) {
    if (state.config.BeforeSetup.empty()) return true;
    // The task is named in setup.ini but its file is missing from the workspace.
    if (!TaskFileExists(state, state.config.BeforeSetup)) {
        ReportError(*state.run.ui, " Quillbox  -  Error", "The installation is damaged or some files are missing.   ");
        KeepFirstFailure(state, kExitDamagedPackage);
        return false;
    }
    // Task mode 1 (the default) or 2 runs it. Any other mode runs it only when PrgFlag is nonzero,
    // which is its default. For example, /R:3 with PrgFlag 0 skips it.
    if (state.switches.TaskMode != 1 && state.switches.TaskMode != 2 && state.config.PrgFlag == 0) return true;
    // A program that cannot be started by either way is passed over.
    if (!StartProgram(state.paths.SetupTmpDir + state.config.BeforeSetup, state.config.BeforeParam, state.paths.SetupTmpDir,
                      WaitForEnd | KeepHandle, &state.run.BeforeProcess) ||
        !state.run.BeforeProcess.process.valid())
        return true;
    // Read before ChildClose releases the handle. Only exit code 1 ends the run; any other code
    // goes on.
    bool endRun = ChildExitCode(state.run.BeforeProcess) == 1;
    ChildClose(state.run.BeforeProcess);
    // The workspace is not removed on this path.
    if (endRun) KeepFirstFailure(state, kExitEndedByBeforeSetup);
    return !endRun;
}

void StartWhileSetup(SetupState& state) {
    // An empty name or a missing file starts nothing and leaves WhileProcess as it was.
    if (!TaskFileExists(state, state.config.WhileSetup)) return;
    // Without WaitForEnd the call returns at once. Its result is not kept; later ChildIsRunning
    // decides whether there is something to stop.
    StartProgram(state.paths.SetupTmpDir + state.config.WhileSetup, state.config.WhileParam, state.paths.SetupTmpDir, KeepHandle,
                 &state.run.WhileProcess);
}

void StopWhileSetup(SetupState& state) {
    if (!ChildIsRunning(state.run.WhileProcess)) return;
    StopWhileProcess(state);
    ChildClose(state.run.WhileProcess);
}

void StopWhileSetupOnClose(SetupState& state) {
    // Only with StartQB.exe in the workspace. The handle stays open here.
    if (IsFile(state.paths.SetupTmpDir + "StartQB.exe") && ChildIsRunning(state.run.WhileProcess))
        StopWhileProcess(state);
}

void RunAfterSetup(SetupState& state) {
    // Only task modes 1 and 3 run it, and never after a Cancel. For example, /R:2 runs BeforeSetup
    // alone.
    if (!TaskFileExists(state, state.config.AfterSetup) || (state.switches.TaskMode != 1 && state.switches.TaskMode != 3) || state.run.Cancelled)
        return;
    // The handle is released only when the program was started.
    if (StartProgram(state.paths.SetupTmpDir + state.config.AfterSetup, state.config.AfterParam, state.paths.SetupTmpDir, WaitForEnd | KeepHandle,
                     &state.run.AfterProcess))
        ChildClose(state.run.AfterProcess);
}
