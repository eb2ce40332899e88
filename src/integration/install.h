// The installation: the silent run of /Q and the steps that the wizard's Install step shares.
#pragma once
#include "setup/setup_state.h"

// The silent installation; it ends the run itself, after AfterSetup, the removal of the
// workspace and, when configured, the restart prompt.
[[noreturn]] void RunSilentInstall(SetupState& state);
// Appends a line to the wizard's progress list; the silent path has none.
void AddProgressLine(SetupState& state, const Str& line);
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
