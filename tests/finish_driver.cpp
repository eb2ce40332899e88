// Ends a run through FinishRun with the state that its arguments describe, so that a test can
// watch the end of a run without a wizard in front of it:
//   finish_driver WORKSPACE INSTALLDIR PROGEXE AFTERSETUP TASKMODE FLAGS
// FLAGS is a word made of r (Reboot), s (StartProg) and c (Cancelled), or "-".
#include <string.h>

#include "run/finish.h"

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    static SetupState state;
    state.paths.SetupTmpDir = argv[1];
    state.paths.InstallDir = argv[2];
    state.config.ProgExe = argv[3];
    state.config.AfterSetup = argv[4];
    state.switches.TaskMode = (int8_t)atoi(argv[5]);
    state.run.Reboot = strchr(argv[6], 'r') != nullptr;
    state.run.StartProg = strchr(argv[6], 's') != nullptr;
    state.run.Cancelled = strchr(argv[6], 'c') != nullptr;
    FinishRun(state);
}
