// The ends of a run: the interactive one after the wizard, the silent one after the installation,
// and the way out that every end takes.
#pragma once
#include "setup/setup_state.h"

// Reverts a login, runs AfterSetup, removes the workspace, then prompts for a restart or starts
// the installed program, and ends the process with exit code 0.
[[noreturn]] void FinishRun(SetupState& state);
// After the silent installation: AfterSetup, the removal of the workspace and, when configured,
// the restart prompt; then the process ends.
[[noreturn]] void FinishSilentRun(SetupState& state);
// Every way out of the run: the open settings file is closed, the script host released, the exit
// code is 0.
[[noreturn]] void EndSetup(SetupState& state);
