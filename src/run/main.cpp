#include <windows.h>

#include "integration/install.h"
#include "paths/special_folders.h"
#include "run/finish.h"
#include "run/startup.h"
#include "setup/setup_config.h"
#include "setup/run_failure.h"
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
    if (!StartSetup(state, GetCommandLineA(), MakeWizardUi(wizardUi, state))) EndFailedRun(state);
    ReadStartupConfig(state);
    if (!NamesAProduct(state)) {
        FailRun(state, kExitNoProduct, Text::Error_NoProduct, state.SetupIniPath);
        EndFailedRun(state);
    }
    if (!CheckRunningProduct(state)) EndSetup(state, state.ExitCode);
    if (!RunBeforeSetup(state)) {
        // BeforeSetup's own verdict leaves the workspace for whatever it started there.
        if (state.ExitCode == kExitEndedByBeforeSetup) EndSetup(state, state.ExitCode);
        EndFailedRun(state);
    }
    state.DesktopDir = GetSpecialFolder(kFolderDesktop);
    if (state.Quiet) {
        if (!RunSilentInstall(state)) EndFailedRun(state);
        FinishSilentRun(state);
    }
    RunWizard(state, wizardUi);
    FinishRun(state);
}
