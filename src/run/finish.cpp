#include "run/finish.h"

#include <windows.h>
#include <setupapi.h>

#include "base/file_system.h"
#include "integration/script.h"
#include "setup/programs.h"
#include "setup/user_tasks.h"
#include "setup/workspace.h"
#include "wizard/admin_login.h"

void FinishRun(SetupState& state) {
    RevertLogon(state);
    RunAfterSetup(state);
    if (!state.SetupTmpDir.empty()) RemoveWorkspace(state);
    if (state.Reboot) {
        SetupPromptReboot(nullptr, nullptr, FALSE);
    } else if (state.StartProg && IsFile(state.InstallDir + state.ProgExe)) {
        StartProgram(state.InstallDir + state.ProgExe, "", state.InstallDir, 0, nullptr);
    }
    EndSetup(state);
}

void FinishSilentRun(SetupState& state) {
    RunAfterSetup(state);
    if (!state.SetupTmpDir.empty()) RemoveWorkspace(state);
    if (state.Reboot) SetupPromptReboot(nullptr, nullptr, FALSE);
    EndSetup(state);
}

void EndSetup(SetupState& state) {
    SettingsClose(state.settings);
    ReleaseScriptHost(state.scriptHost);
    ExitProcess(0);
}
