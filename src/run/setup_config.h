// The start-up keys of setup.ini, the language file and the text table loaded from it.
#pragma once
#include "setup/setup_state.h"

// Fills the configuration fields and LanguageFile, then loads the text table.
void ReadStartupConfig(SetupState& state);
// Whether setup.ini is there and names the program to install (ProgExe): else there is no product.
bool NamesAProduct(const SetupState& state);
