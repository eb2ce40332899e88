// What the separate uninstaller needs: the entry in the Windows list of installed programs and
// the file uninstall.dat in the installation directory (setup/uninstall_data.h).
#pragma once
#include "setup/setup_state.h"

void RegisterUninstall(const SetupState& state, const Str& keyName, const Str& displayName, const Str& publisher,
                       const Str& address, const Str& contact, const Str& displayIcon, const Str& uninstallCommand);
// Merges the setup's groups into InstallDir + "uninstall.dat"; other groups and keys stay.
void WriteUninstallData(const SetupState& state);
