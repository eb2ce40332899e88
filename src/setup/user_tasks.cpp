#include "setup/user_tasks.h"

#include <windows.h>

#include "setup/file_system.h"
#include "setup/programs.h"
#include "setup/text_ops.h"
#include "setup/workspace.h"

namespace {

bool TaskFileExists(const SetupState& state, const Str& name) {
    return !name.empty() && IsFile(state.SetupTmpDir + name);
}

void StopWhileProcess(SetupState& state) {
    ChildKill(state.WhileProcess);
    Sleep(500);
}

}  // namespace

void CheckRunningProduct(SetupState& state) {
    if (!IsProductRunning(state)) return;
    Str text = ReplaceAll(GetText(state.texts, Text::Requester_RQ4_Msg), "$Titel", state.Titel) + "\n" +
               GetText(state.texts, Text::Requester_RQ4_Msg2);
    int answer = MessageBoxA(nullptr, text.c_str(), GetText(state.texts, Text::Requester_RQ4_Titel).c_str(),
                             MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer != IDCANCEL) return;
    RemoveWorkspace(state);
    EndSetup(state);
}

void RunBeforeSetup(SetupState& state) {
    if (state.BeforeSetup.empty()) return;
    if (!TaskFileExists(state, state.BeforeSetup)) {
        MessageBoxA(nullptr, "The installation is damaged or some files are missing.   ", " Quillbox  -  Error",
                    MB_OK | MB_ICONERROR);
        EndSetup(state);
    }
    if (state.TaskMode != 1 && state.TaskMode != 2 && state.PrgFlag == 0) return;
    // A program that cannot be started by either way is passed over.
    if (!StartProgram(state.SetupTmpDir + state.BeforeSetup, state.BeforeParam, state.SetupTmpDir,
                      WaitForEnd | KeepHandle, &state.BeforeProcess) ||
        !state.BeforeProcess.process)
        return;
    bool endRun = ChildExitCode(state.BeforeProcess) == 1;
    ChildClose(state.BeforeProcess);
    if (endRun) EndSetup(state);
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
    if (IsFile(state.SetupTmpDir + "StartQB.exe") && state.WhileProcess.process && ChildIsRunning(state.WhileProcess))
        StopWhileProcess(state);
}

void RunAfterSetup(SetupState& state) {
    if (!TaskFileExists(state, state.AfterSetup) || (state.TaskMode != 1 && state.TaskMode != 3) || state.Cancelled)
        return;
    if (StartProgram(state.SetupTmpDir + state.AfterSetup, state.AfterParam, state.SetupTmpDir, WaitForEnd | KeepHandle,
                     &state.AfterProcess))
        ChildClose(state.AfterProcess);
}

void EndSetup(SetupState& state) {
    SettingsClose(state.settings);
    ReleaseScriptHost(state.scriptHost);
    ExitProcess(0);
}
