// The interactive run: the wizard's five pages.
#pragma once
#include "setup/setup_state.h"
#include "wizard/wizard_ui.h"

// How the wizard ended.
enum class WizardEnd : uint8_t {
    Finished,   // Finish, or Cancel (state.run.Cancelled), or a window that could not be made
    Closed,     // the close box or Alt+F4
};

// Runs the wizard until Finish, Cancel or a close request; returns to the end of the run. Nothing
// is shown when the window cannot be made. `pagesReady` is called once the pages are filled, just
// before the user sees them: the run starts what goes alongside the wizard.
WizardEnd RunWizard(SetupState& state, WizardUi& ui, void (*pagesReady)(SetupState& state));
