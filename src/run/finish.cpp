#include "run/finish.h"

#include <windows.h>
#include <setupapi.h>

#include "base/file_system.h"
#include "integration/script.h"
#include "setup/programs.h"
#include "setup/run_failure.h"
#include "setup/user_tasks.h"
#include "setup/workspace.h"
#include "wizard/admin_login.h"

void FinishRun(SetupState& state) {
    RevertLogon(state);
    RunAfterSetup(state);
    if (!state.SetupTmpDir.empty()) RemoveWorkspace(state);
    uint32_t exitCode = ExitCodeOf(state);
    if (exitCode == kExitRestartNeeded) {
        SetupPromptReboot(nullptr, nullptr, FALSE);
    } else if (state.StartProg && exitCode == kExitDone && IsFile(state.InstallDir + state.ProgExe)) {
        StartProgram(state.InstallDir + state.ProgExe, "", state.InstallDir, 0, nullptr);
    }
    EndSetup(state, exitCode);
}

void FinishSilentRun(SetupState& state) {
    RunAfterSetup(state);
    if (!state.SetupTmpDir.empty()) RemoveWorkspace(state);
    EndSetup(state, ExitCodeOf(state));
}

void EndFailedRun(SetupState& state) {
    RevertLogon(state);
    if (!state.SetupTmpDir.empty()) RemoveWorkspace(state);
    EndSetup(state, state.ExitCode);
}

void EndSetup(SetupState& state, uint32_t exitCode) {
    SettingsClose(state.settings);
    ReleaseScriptHost(state.scriptHost);
    ExitProcess(exitCode);
}
