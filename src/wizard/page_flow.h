// The interactive run: the wizard's five pages.
#pragma once
#include "setup/setup_state.h"
#include "wizard/wizard_ui.h"

// Runs the wizard until Finish, Cancel or a close request; returns to the end of the run. Nothing
// is shown when the window cannot be made.
void RunWizard(SetupState& state, WizardUi& ui);
