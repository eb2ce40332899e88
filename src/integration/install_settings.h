// The install settings: switches, the values a previous installation of the product left in the
// registry, and setup.ini, in that order of precedence; and the data-directory rule.
#pragma once
#include <stdint.h>

#include "setup/setup_state.h"

// The per-product key below HKEY_CURRENT_USER.
Str ProductKeyOf(const Str& guid);
void ReadInstallSettings(SetupState& state);
// The last folder name of a configured directory such as %ProgramFiles%Vendor\Tool\ (gives Tool);
// also of a start-menu folder such as Vendor\Tool.
Str ProgFolderNameOf(const Str& defaultProgDir);
// Whether the product gets a data directory of its own, from the InstallData code.
bool UsesSeparateDataDir(const SetupState& state);
bool UsesSeparateDataDirFor(const Str& installData, const Str& dataDir, const Str& installDir, int32_t versionCode,
                            const Str& programFiles);
// DataDir becomes the expanded separate data directory, or InstallDir.
void ResolveDataDir(SetupState& state);
// Stores the choices for the next installation of the same product (interactive installs only).
void RememberInstallation(SetupState& state, bool desktopIconTicked);
