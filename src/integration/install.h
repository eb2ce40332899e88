// The installation: the silent run of /Q and the steps that the wizard's Install step shares.
#pragma once
#include "setup/setup_state.h"

// The silent installation, from the install settings to the script; the end of the run follows.
void RunSilentInstall(SetupState& state);
// The first line of the progress list: title, version and date.
Str ComposeInfoLine(const Str& titel, const Str& version, const Str& date);
// The second line: "(c) author" and the contact address; the address alone without an author.
Str ComposeAuthorLine(const Str& author, const Str& email);
// Copies the internet updater's texts for the chosen language into InstallDir\qbIUpd\.
void InstallUpdaterLanguage(const SetupState& state);
// The steps both paths share after the files: the uninstall entry with its values.
void RegisterProductUninstall(SetupState& state);
// The program's desktop shortcut, named after ProgLink.
void CreateDesktopShortcut(SetupState& state);
