#include <windows.h>

#include "integration/install.h"
#include "paths/special_folders.h"
#include "setup/finish.h"
#include "setup/setup_config.h"
#include "setup/setup_state.h"
#include "setup/startup.h"
#include "setup/user_tasks.h"
#include "wizard/page_flow.h"

// The entry point of the process. The program brings no C runtime start-up code of its own (it
// would double its size), so the state of the run lives here rather than in a global object.
extern "C" int SetupEntry() {
    SetupState state;
    StartSetup(state, GetCommandLineA());
    ReadStartupConfig(state);
    CheckRunningProduct(state);
    RunBeforeSetup(state);
    state.DesktopDir = GetSpecialFolder(0);
    if (state.Quiet) RunSilentInstall(state);
    RunWizard(state);
    FinishRun(state);
}
