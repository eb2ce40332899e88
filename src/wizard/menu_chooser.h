// The window in which the user picks an existing start-menu folder for the product's entries,
// instead of typing its name into the wizard.
#pragma once
#include <windows.h>

#include "base/str.h"
#include "texts/text_table.h"

// Shows the folders below the Programs folder of the current user, or of all users at the user's
// choice unless `offerAllUsers` is false (an installation for the user alone), over `wizard`, with
// the folder that `menuDirText` names selected when there is one.
// Returns the chosen folder relative to its Programs folder, "|" and that Programs folder with its
// trailing backslash ("Games\Chess|C:\...\Programs\"); "" when the user chose nothing, closed the
// window or it could not be opened.
Str ChooseStartMenuFolder(const TextTable& texts, HWND wizard, const Str& menuDirText, bool offerAllUsers);
