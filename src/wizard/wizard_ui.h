// What an interactive run shows and asks: boxes and small windows over the active window, and the
// wizard's progress list and bar once the Install page has them.
#pragma once
#include <windows.h>

#include "setup/install_ui.h"
#include "setup/setup_state.h"

struct WizardUi {
    InstallUi ui;
    SetupState* state = nullptr;
    // Set by the wizard while its Install step runs; none before.
    HWND progressList = nullptr;
    HWND progressBar = nullptr;
};

// Fills `wizard` for the run of `state` and returns its interface; both must outlive the run.
const InstallUi& MakeWizardUi(WizardUi& wizard, SetupState& state);
