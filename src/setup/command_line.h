// The switches of the setup program: /Q, /P:dir, /S:folder, /R:n.
#pragma once
#include <stdint.h>

#include "base/str.h"

// Takes the next parameter of `commandLine` from position `at` on and moves `at` past it.
// Blanks separate parameters; a parameter that begins with a double quote runs to the next one,
// without the quotes. Returns "" at the end of the line and for a quoted empty parameter.
Str NextParameter(const char* commandLine, uint32_t& at);

// Decimal number with optional blanks, tabs and sign in front; only its low byte is kept.
int8_t ParseTaskMode(const char* text);

// The switches of a run.
struct Switches {
    bool Quiet = false;
    Str ProgDirArg;
    Str StartMenuArg;
    int8_t TaskMode = 1;
    bool Log = false;
    Str LogPath;  // "" for the temporary folder
};

// "/LOG" or "/LOG=file" (any letter case): true, with the file or "" in `path`.
bool ReadLogSwitch(const Str& parameter, Str& path);

// Reads the switches, passing over the program's own path.
void ReadSwitches(const char* commandLine, Switches& switches);
