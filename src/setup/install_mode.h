// Who a product is installed for: every user of the machine (the setup needs administrator rights),
// the user who runs the setup, or whichever of the two that user chooses.
#pragma once
#include <stdint.h>

#include "base/str.h"

enum class InstallMode : uint8_t { Admin, User, Choice };

// The mode that a [Settings] InstallMode value names, letter case ignored; "" gives Admin. False
// for any other value.
bool ParseInstallMode(const Str& value, InstallMode& mode);

// What a task of the list (its setup.ini line) would change that every user of the machine shares,
// and so a per-user installation cannot: the registry root (HKLM), the folder variable, or
// "HKCR (regsvr32)" for a component's registration. "" when the task stays within the user's own
// places.
Str MachineWidePlace(const Str& task);
