// The interactive run: the wizard's five pages.
#pragma once
#include "setup/setup_state.h"

// Runs the wizard until Finish, Cancel or a close request; returns to the end of the run.
void RunWizard(SetupState& state);
