// The installation: the silent run of /Q and the steps that the wizard's Install step shares.
#pragma once
#include "setup/setup_state.h"

// The silent installation, from the install settings to the script; the end of the run follows.
// False when a failure stopped it (reported, ExitCode set): nothing is installed or registered when
// the directories or the packages do not pass their checks. A task that fails later is reported
// and sets ExitCode, but the sequence goes on.
bool RunSilentInstall(SetupState& state);
// The installation and data directories can take the product (paths/install_dir.h); else reported
// as the failure of the run.
bool CheckInstallDirs(SetupState& state);
// The wizard's choice: InstallDir from the typed text, and DataDir after it. False, with the error
// shown, when either cannot take the product; the user may then choose another.
bool ChooseInstallDirs(SetupState& state, const Str& installDirText);
// The interactive installation into the chosen directories, each step reported as a line of the
// progress list. False when a failure stopped it (reported, ExitCode set).
bool RunInstall(SetupState& state, bool desktopIcon, bool noStartMenu);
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
