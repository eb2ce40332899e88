#include <windows.h>

#include "integration/install.h"
#include "paths/special_folders.h"
#include "run/finish.h"
#include "run/startup.h"
#include "setup/setup_config.h"
#include "setup/setup_state.h"
#include "setup/user_tasks.h"
#include "wizard/page_flow.h"
#include "wizard/wizard_ui.h"

// The entry point of the process and the control of the run. The program brings no C runtime
// start-up code of its own (it would double its size), so the state of the run lives here rather
// than in a global object.
extern "C" int SetupEntry() {
    SetupState state;
    WizardUi wizardUi;
    StartSetup(state, GetCommandLineA(), MakeWizardUi(wizardUi, state));
    ReadStartupConfig(state);
    if (!CheckRunningProduct(state) || !RunBeforeSetup(state)) EndSetup(state);
    state.DesktopDir = GetSpecialFolder(kFolderDesktop);
    if (state.Quiet) {
        RunSilentInstall(state);
        FinishSilentRun(state);
    }
    RunWizard(state);
    FinishRun(state);
}
