// The product's files: the program-file package into the installation directory and the optional
// data package into the data directory.
#pragma once
#include "setup/setup_state.h"

// The two package files: in the workspace, or beside the setup program when the setup is split.
Str ProgramPackagePath(const SetupState& state);
Str DataPackagePath(const SetupState& state);
void UnpackProgramFiles(SetupState& state, bool showProgress);
// The progress function of the packages: moves the wizard's bar by the file just written.
void AdvanceProgress();
