// What the separate uninstaller needs: the entry in the Windows list of installed programs and
// the file uninstall.dat in the installation directory.
#pragma once
#include "setup/setup_state.h"

// The Windows list of installed programs: one key below this per product.
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The texts of group "Language" in uninstall.dat, in the order they are written. "Mutex" holds the
// running-program warning as RQ4_Msg, a vertical bar and RQ4_Msg2.
struct UninstallText {
    const char* key;
    Text text;
};
const uint32_t kUninstallTextCount = 17;
extern const UninstallText kUninstallTexts[kUninstallTextCount];

void RegisterUninstall(const SetupState& state, const Str& keyName, const Str& displayName, const Str& publisher,
                       const Str& address, const Str& contact, const Str& displayIcon, const Str& uninstallCommand);
// Merges the setup's groups into InstallDir + "uninstall.dat"; other groups and keys stay.
void WriteUninstallData(SetupState& state);
