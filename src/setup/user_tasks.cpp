/*
 * Runs the helper programs that setup.ini names and checks whether the product is already running.
 * Each helper is looked up by name in the workspace (SetupTmpDir) and started there. BeforeSetup
 * and AfterSetup are waited for, while WhileSetup keeps running with its handle held in
 * WhileProcess until a stop call kills it.
 */
#include "setup/user_tasks.h"

#include "setup/run_failure.h"

#include <windows.h>

#include "base/file_system.h"
#include "setup/programs.h"
#include "base/text_ops.h"
#include "setup/workspace.h"

namespace {

bool TaskFileExists(const SetupState& state, const Str& name) {
    return !name.empty() && IsFile(state.SetupTmpDir + name);
}

// Waits half a second after the kill before the caller goes on.
void StopWhileProcess(SetupState& state) {
    ChildKill(state.WhileProcess);
    Sleep(500);
}

}  // namespace

bool CheckRunningProduct(SetupState& state) {
    if (!IsProductRunning(state)) return true;
    QuestionText question;
    question.caption = GetText(state.texts, Text::Requester_RQ4_Titel);
    question.text = ReplaceAll(GetText(state.texts, Text::Requester_RQ4_Msg), "$Titel", state.Titel) + "\n" +
                    GetText(state.texts, Text::Requester_RQ4_Msg2);
    if (Ask(*state.ui, Question::ProductRunning, question)) return true;
    // The user's Cancel is a choice; a silent run had nobody to close the product.
    if (state.Quiet) KeepFirstFailure(state, kExitProductRunning);
    RemoveWorkspace(state);
    return false;
}

bool RunBeforeSetup(SetupState& state) {
    if (state.BeforeSetup.empty()) return true;
    // When setup.ini names a BeforeSetup but the workspace lacks that file, the run ends with a
    // damaged-package error.
    if (!TaskFileExists(state, state.BeforeSetup)) {
        ReportError(*state.ui, " Quillbox  -  Error", "The installation is damaged or some files are missing.   ");
        KeepFirstFailure(state, kExitDamagedPackage);
        return false;
    }
    // When TaskMode is neither 1 nor 2, BeforeSetup runs only if PrgFlag is nonzero, and the run
    // otherwise goes on without it.
    if (state.TaskMode != 1 && state.TaskMode != 2 && state.PrgFlag == 0) return true;
    // A program that cannot be started by either way is passed over.
    if (!StartProgram(state.SetupTmpDir + state.BeforeSetup, state.BeforeParam, state.SetupTmpDir,
                      WaitForEnd | KeepHandle, &state.BeforeProcess) ||
        !state.BeforeProcess.process)
        return true;
    // Exit code 1 from BeforeSetup ends the run. The handle is closed before the result is
    // returned.
    bool endRun = ChildExitCode(state.BeforeProcess) == 1;
    ChildClose(state.BeforeProcess);
    if (endRun) KeepFirstFailure(state, kExitEndedByBeforeSetup);
    return !endRun;
}

void StartWhileSetup(SetupState& state) {
    if (!TaskFileExists(state, state.WhileSetup)) return;
    StartProgram(state.SetupTmpDir + state.WhileSetup, state.WhileParam, state.SetupTmpDir, KeepHandle,
                 &state.WhileProcess);
}

void StopWhileSetup(SetupState& state) {
    if (!state.WhileProcess.process || !ChildIsRunning(state.WhileProcess)) return;
    StopWhileProcess(state);
    ChildClose(state.WhileProcess);
}

void StopWhileSetupOnClose(SetupState& state) {
    // Stops the program only when StartQB.exe is in the workspace, and leaves its handle open.
    if (IsFile(state.SetupTmpDir + "StartQB.exe") && state.WhileProcess.process && ChildIsRunning(state.WhileProcess))
        StopWhileProcess(state);
}

void RunAfterSetup(SetupState& state) {
    // AfterSetup runs only for TaskMode 1 or 3 and never after a cancel.
    if (!TaskFileExists(state, state.AfterSetup) || (state.TaskMode != 1 && state.TaskMode != 3) || state.Cancelled)
        return;
    if (StartProgram(state.SetupTmpDir + state.AfterSetup, state.AfterParam, state.SetupTmpDir, WaitForEnd | KeepHandle,
                     &state.AfterProcess))
        ChildClose(state.AfterProcess);
}
