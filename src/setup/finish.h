// The end of an interactive run.
#pragma once
#include "setup/setup_state.h"

// Reverts a login, runs AfterSetup, removes the workspace, then prompts for a restart or starts
// the installed program, and ends the process with exit code 0.
[[noreturn]] void FinishRun(SetupState& state);
