// Removal of the run's private temporary directory.
#pragma once
#include "setup/setup_state.h"

// Deletes the files that lie directly in state.paths.SetupTmpDir, then the directory itself. Read-only
// files, files in use and subfolders stay, and with them the directory: a leftover costs nothing,
// changing attributes or descending into folders of the package could touch more than the setup made.
void RemoveWorkspace(const SetupState& state);
