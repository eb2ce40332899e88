// Removal of the run's private temporary directory.
#pragma once
#include "setup/setup_state.h"

// Closes the run's journal and removes state.paths.SetupTmpDir whole, subfolders included; links
// in it go themselves, never what they lead to. A file still in use stays, and with it the folder.
void RemoveWorkspace(const SetupState& state);
