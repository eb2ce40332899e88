// A failure that ends the run: the user is told once, and the run ends with its exit code.
#pragma once
#include "base/exit_codes.h"
#include "setup/setup_state.h"

// Keeps `code` as the run's exit code unless an earlier failure set one; true when it did so.
bool KeepFirstFailure(SetupState& state, ExitCode code);
// Shows `message` (with "$Path" replaced by `path`) under the error caption.
void ShowFailure(const SetupState& state, Text message, const Str& path);
// Shows `message` as ShowFailure does, unless an earlier failure was already reported, and keeps
// the first failure's exit code. Returns false, so that a step can end with `return FailRun(...)`.
bool FailRun(SetupState& state, ExitCode code, Text message, const Str& path);
// The exit code of a run that got to its end: the first failure's, else 3010 when a restart
// completes the installation, else 0.
uint32_t ExitCodeOf(const SetupState& state);
