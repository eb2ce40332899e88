#include "integration/install.h"

#include <windows.h>
#include <setupapi.h>

#include "setup/user_tasks.h"
#include "setup/workspace.h"

void RunSilentInstall(SetupState& state) {
    // The installation steps themselves join here, before the end of the silent run.
    RunAfterSetup(state);
    RemoveWorkspace(state);
    if (state.Reboot) SetupPromptReboot(nullptr, nullptr, FALSE);
    EndSetup(state);
}
