// The product's files: the program-file package into the installation directory and the optional
// data package into the data directory.
#pragma once
#include "package/pack_reader.h"
#include "setup/setup_state.h"

// Where a package of the product's files lies: a stretch of a file (a length of 0: the whole file).
struct PackagePlace {
    Str path;
    uint32_t start = 0;
    uint32_t length = 0;
};
// The two packages: beside the setup program when the setup is split; else inside the setup
// program where its own package carries them raw, or files in the workspace where it does not.
PackagePlace ProgramPackage(const SetupState& state);
PackagePlace DataPackage(const SetupState& state);
// Marks the product's packages that the setup's own package carries raw (kPackLeftInPlace) and
// notes where they lie: the setup reads them from its own file, and the workspace never holds a copy.
void LeaveProductPackagesInPlace(SetupState& state, PackArchive& archive);
// Starts the run's journal and installs both packages: every file is staged beside its place and
// checked against its checksum, then all are put into place. With `showProgress` the run's progress
// bar goes from 0 to the packages' total size. False when the run is to end (reported, ExitCode set,
// unless the user cancelled): a package is damaged or missing, or holds a path too long for the
// chosen folders, a directory cannot be made, a file cannot be written. What was done is undone by
// the caller (JournalFinish). Files in use are replaced at the next start (RestartFiles).
bool UnpackProgramFiles(SetupState& state, bool showProgress);
// The hook of a package (PackArchive::adminRetry) with the run's SetupState as its context: before
// a file that could not be made is tried again, a user without administrator rights may log on.
void OfferLoginBeforeRetry(void* state);
// After each file written: moves the progress bar by the file's size and lets the windows repaint.
// False once the user has cancelled.
bool AdvanceProgress(SetupState& state, const PackEntry& entry);
