// The uninstaller's window: which product goes, the choice to delete the user's files with it, the
// progress of the removal and its end, in the language the setup was run in.
#pragma once
#include "texts/text_table.h"
#include "uninstall/removal.h"

// The texts of the window: the English defaults, overridden by group "Language" of the open
// uninstall.dat where it has them.
void LoadUninstallTexts(TextTable& texts, Uninstallation& product);
// The warning that the product runs: the part of "Mutex" before "|" with "$Titel" replaced, then the
// part after it.
Str ProductRunningText(const TextTable& texts, const Uninstallation& product);
// Shows the window for the product that OpenUninstallation gave `opened` for, removes it when the
// user confirms, and returns how the run ended. A product that cannot be removed gets the error
// text instead.
UninstallExit RunUninstallWindow(Uninstallation& product, UninstallExit opened);
