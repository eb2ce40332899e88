// Copying a file of the setup package onto the system, with the user's consent where a file of
// that name is there already (the version comparison of wizard/version_check.h answers the question
// in an interactive run).
#pragma once
#include "setup/setup_state.h"

// Without a file at the target the source is copied and the result is true whether or not the
// copy succeeded; otherwise the run asks whether to replace it, and the result is the answer.
bool CopyWithVersionCheck(SetupState& state, const Str& source, const Str& target);
// Copies over an existing target. When that fails and the user is no administrator, offers the
// login and copies once more; a second failure is reported.
bool CopyFileWithRetry(SetupState& state, const Str& source, const Str& target);
