// Copying a file of the setup package onto the system, with the user's consent where a file of
// that name is there already (the version comparison of wizard/version_check.h answers the question
// in an interactive run).
#pragma once
#include "setup/setup_state.h"

// Without a file at the target the source is copied; otherwise the run asks whether to replace it.
// True when the file was copied, false when the current file stays or the copy failed.
bool CopyWithVersionCheck(SetupState& state, const Str& source, const Str& target);
// Copies over an existing target. When that fails and the user is no administrator, offers the
// login and copies once more; a second failure is reported and fails the run (ExitCode).
bool CopyFileWithRetry(SetupState& state, const Str& source, const Str& target);
