/*
 * Provides the three ends of a run. Each one removes the workspace when its path is set, and each
 * leaves through EndSetup, which logs the exit code, releases the script host and ends the
 * process.
 */
#include "run/finish.h"

#include <windows.h>
#include <setupapi.h>

#include "base/file_system.h"
#include "base/numbers.h"
#include "base/run_log.h"
#include "integration/script.h"
#include "base/programs.h"
#include "setup/run_failure.h"
#include "run/user_tasks.h"
#include "run/workspace.h"
#include "integration/admin_login.h"

void FinishRun(SetupState& state) {
    RevertLogon(state);
    RunAfterSetup(state);
    if (!state.paths.SetupTmpDir.empty()) RemoveWorkspace(state);
    // Taken after AfterSetup and the workspace removal; a restart code brings the reboot prompt
    // instead of starting the program.
    uint32_t exitCode = ExitCodeOf(state);
    if (exitCode == kExitRestartNeeded) {
        SetupPromptReboot(nullptr, nullptr, FALSE);
    } else if (state.run.StartProg && exitCode == kExitDone && IsFile(state.paths.InstallDir + state.config.ProgExe)) {
        StartProgram(state.paths.InstallDir + state.config.ProgExe, "", state.paths.InstallDir, 0, nullptr);
    }
    EndSetup(state, exitCode);
}

void FinishSilentRun(SetupState& state) {
    RunAfterSetup(state);
    if (!state.paths.SetupTmpDir.empty()) RemoveWorkspace(state);
    EndSetup(state, ExitCodeOf(state));
}

void EndFailedRun(SetupState& state) {
    RevertLogon(state);
    if (!state.paths.SetupTmpDir.empty()) RemoveWorkspace(state);
    // The failure's recorded code, not ExitCodeOf.
    EndSetup(state, state.run.ExitCode);
}

void EndSetup(SetupState& state, uint32_t exitCode) {
    RunLog("Exit code", UnsignedDecimalText(exitCode));
    ReleaseScriptHost(state.run.scriptHost);
    ExitProcess(exitCode);
}
