#include <windows.h>

#include "base/journal.h"

#include "integration/install.h"
#include "paths/special_folders.h"
#include "run/finish.h"
#include "run/startup.h"
#include "run/setup_config.h"
#include "setup/run_failure.h"
#include "setup/setup_state.h"
#include "run/user_tasks.h"
#include "run/workspace.h"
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
        FailRun(state, kExitNoProduct, Text::Error_NoProduct, state.paths.SetupIniPath);
        EndFailedRun(state);
    }
    // The 32-bit program would install a 64-bit product into the 32-bit places.
    if (sizeof(void*) < 8 && state.config.Product64) {
        FailRun(state, kExitWrongArchitecture, Text::Error_Architecture, "");
        EndFailedRun(state);
    }
    if (!JournalClaimProduct(state.config.GUID.empty() ? state.config.Titel : state.config.GUID)) {
        FailRun(state, kExitAnotherRun, Text::Error_Running, "");
        EndFailedRun(state);
    }
    if (!CheckRunningProduct(state)) EndSetup(state, state.run.ExitCode);
    if (!RunBeforeSetup(state)) {
        // BeforeSetup's own verdict leaves the workspace for whatever it started there.
        if (state.run.ExitCode == kExitEndedByBeforeSetup) EndSetup(state, state.run.ExitCode);
        EndFailedRun(state);
    }
    state.paths.DesktopDir = GetSpecialFolder(kFolderDesktop);
    if (state.switches.Quiet) {
        if (!RunSilentInstall(state)) EndFailedRun(state);
        FinishSilentRun(state);
    }
    if (RunWizard(state, wizardUi, StartWhileSetup) == WizardEnd::Closed) {
        // Closing the window leaves nothing for AfterSetup: the workspace goes first.
        StopWhileSetupOnClose(state);
        if (!state.paths.SetupTmpDir.empty()) RemoveWorkspace(state);
    } else {
        StopWhileSetup(state);
    }
    FinishRun(state);
}
