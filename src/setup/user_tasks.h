// The running-program check and the user tasks BeforeSetup, WhileSetup and AfterSetup.
#pragma once
#include "setup/setup_state.h"

// Warns when the product runs; Cancel removes the workspace and ends the run.
void CheckRunningProduct(SetupState& state);
// Runs BeforeSetup when the task mode or PrgFlag allows; a missing program or its exit code 1
// ends the run with the workspace left in place.
void RunBeforeSetup(SetupState& state);
// Starts WhileSetup alongside the wizard, when it is there.
void StartWhileSetup(SetupState& state);
// Cancel and Finish: a WhileSetup program that still runs is ended and released.
void StopWhileSetup(SetupState& state);
// Closing the main window: WhileSetup is ended only when the workspace holds "StartQB.exe".
void StopWhileSetupOnClose(SetupState& state);
// Runs AfterSetup and waits for it, when the task mode allows and the wizard was not cancelled.
void RunAfterSetup(SetupState& state);
// Every way out of the run: the open settings file is closed, the exit code is 0.
[[noreturn]] void EndSetup(SetupState& state);
