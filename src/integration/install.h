// The installation: the silent run of /Q and the Install step of the wizard.
#pragma once
#include "setup/setup_state.h"

// The silent installation; it ends the run itself, after AfterSetup, the removal of the
// workspace and, when configured, the restart prompt.
[[noreturn]] void RunSilentInstall(SetupState& state);
