// Shell links (.lnk files): the one writer that every shortcut of the setup goes through, and the
// product's start-menu folder.
#pragma once
#include <stdint.h>

#include "setup/setup_state.h"
#include "base/str.h"

// The icon file that stands for the target itself.
const char kTargetIconMarker[] = "|";
// The URL handler's icon for web entries without an icon of their own, at the same path on every
// system.
const char kUrlIcon[] = "C:\\WINDOWS\\system32\\url.dll";

// Writes the link at `linkPath`, replacing a file that is there; its folder must exist. An icon
// file of kTargetIconMarker takes the target's icons, an icon index of -1 counts as 0. True when
// the file was written; a failure is also noted in the run's journal, which fails the installation.
bool CreateShortcut(const Str& target, const Str& linkPath, const Str& workingDirectory, const Str& arguments,
                    int32_t showCommand, const Str& description, uint16_t hotkey, const Str& iconFile,
                    int32_t iconIndex);

// The link paths of the start-menu entries (setup/uninstall_data.h): the start-menu folder, the
// entry's name and ".lnk"; the program's entry is named `progLink`. From StartMenuPath, the start
// menu's AddExe and the text table.
StartMenuLinks StartMenuLinkPaths(const SetupState& state, const Str& progLink);

// Creates the start-menu folder and its entries for the program, the additional program, the help
// file, the homepage, the internet updater and the uninstaller, as group "StartMenue" of setup.ini
// asks; sets the run's AddExe. The entry names come from the text table.
void CreateStartMenuShortcuts(SetupState& state);
