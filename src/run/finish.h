// The ends of a run: the interactive one after the wizard, the silent one after the installation,
// the end of a failed run, and the way out that every end takes.
#pragma once
#include "setup/setup_state.h"

// Reverts a login, runs AfterSetup, removes the workspace, then prompts for a restart or starts
// the installed program, and ends the process with the run's exit code.
[[noreturn]] void FinishRun(SetupState& state);
// After the silent installation: AfterSetup and the removal of the workspace; no restart prompt,
// the exit code says whether a restart completes the installation.
[[noreturn]] void FinishSilentRun(SetupState& state);
// A run that a failure ended (already reported): the login is reverted and the workspace removed.
[[noreturn]] void EndFailedRun(SetupState& state);
// Every way out of the run: the script host is released.
[[noreturn]] void EndSetup(SetupState& state, uint32_t exitCode);
