// The running-program check and the user tasks BeforeSetup, WhileSetup and AfterSetup.
#pragma once
#include "setup/setup_state.h"

// The product counts as running when its mutex exists; without a MutexString, when a process
// named ProgExe runs. Sets state.run.ProductRunning to the result.
bool IsProductRunning(SetupState& state);

// Warns when the product runs; Cancel removes the workspace and returns false: the run ends (a
// silent run with the exit code for a running product).
bool CheckRunningProduct(SetupState& state);
// Runs BeforeSetup when the task mode or PrgFlag allows. False, with the run's exit code set, when
// the run is to end: the program is missing (a damaged setup), or it ended with exit code 1 (the
// workspace then stays in place).
bool RunBeforeSetup(SetupState& state);
// Starts WhileSetup alongside the wizard, when it is there.
void StartWhileSetup(SetupState& state);
// Cancel and Finish: a WhileSetup program that still runs is ended and released.
void StopWhileSetup(SetupState& state);
// Closing the main window: WhileSetup is ended only when the workspace holds "StartQB.exe".
void StopWhileSetupOnClose(SetupState& state);
// Runs AfterSetup and waits for it, when the task mode allows and the wizard was not cancelled.
void RunAfterSetup(SetupState& state);
