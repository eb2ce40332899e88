// The product's files: the program-file package into the installation directory and the optional
// data package into the data directory.
#pragma once
#include "package/pack_reader.h"
#include "setup/setup_state.h"

// The two package files: in the workspace, or beside the setup program when the setup is split.
Str ProgramPackagePath(const SetupState& state);
Str DataPackagePath(const SetupState& state);
// With `showProgress` the run's progress bar goes from 0 to each package's total size.
void UnpackProgramFiles(SetupState& state, bool showProgress);
// After each file written: moves the progress bar by the file's size and lets the windows repaint.
void AdvanceProgress(SetupState& state, const PackEntry& entry);
