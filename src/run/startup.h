// The first stretch of a run: switches, workspace, environment and self-extraction.
#pragma once
#include "base/str.h"
#include "setup/setup_state.h"

// A new GUID in its registry text form, such as {0F6D1C2A-93B4-4E6A-8C21-5A7B90E3D412}.
Str NewGuidString();

// Runs the start-up steps up to the point where setup.ini is ready in the workspace. An
// interactive run shows and asks through `interactiveUi`, a silent one (/Q) through none. False,
// reported and with the run's exit code set, when the workspace cannot be made or the setup's
// package is damaged or missing.
bool StartSetup(SetupState& state, const char* commandLine, const InstallUi& interactiveUi);

// Who the product is installed for (ProductConfig::Mode). When the user may choose, /ALLUSERS or
// the wizard's question decides, and a silent run without it installs for the user alone. False
// when the run ends here with state.run.ExitCode: for every user, without an administrator's rights
// (reported); or after the setup asked for the rights, ran again with them and ended with that code.
bool ChooseInstallScope(SetupState& state);
