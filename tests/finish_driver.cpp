// Ends a run through FinishRun with the state that its arguments describe, so that a test can
// watch the end of a run without a wizard in front of it:
//   finish_driver WORKSPACE INSTALLDIR PROGEXE AFTERSETUP TASKMODE FLAGS
// FLAGS is a word made of r (Reboot), s (StartProg) and c (Cancelled), or "-".
#include <string.h>

#include "run/finish.h"

int main(int argc, char** argv) {
    if (argc != 7) return 2;
    static SetupState state;
    state.SetupTmpDir = argv[1];
    state.InstallDir = argv[2];
    state.ProgExe = argv[3];
    state.AfterSetup = argv[4];
    state.TaskMode = (int8_t)atoi(argv[5]);
    state.Reboot = strchr(argv[6], 'r') != nullptr;
    state.StartProg = strchr(argv[6], 's') != nullptr;
    state.Cancelled = strchr(argv[6], 'c') != nullptr;
    FinishRun(state);
}
