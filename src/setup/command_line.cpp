/*
 * Splits the setup's command line into parameters separated by blanks, passes over the first one
 * (the program's path) and fills Switches. A parameter counts only when it begins with "/"; its
 * second letter, in any letter case, picks the switch, and its value is what follows the third
 * character. Unknown switches and parameters without a slash are passed over.
 */
#include "setup/command_line.h"

#include "base/numbers.h"
#include "base/text_ops.h"

// Only blanks separate parameters; tabs do not.
Str NextParameter(const char* commandLine, uint32_t& at) {
    while (commandLine[at] == ' ') ++at;
    uint32_t start = at;
    if (commandLine[at] == '"') {
        ++start;
        ++at;
        while (commandLine[at] && commandLine[at] != '"') ++at;
        Str parameter(commandLine + start, at - start);
        // Steps past the closing quote, if there is one.
        if (commandLine[at]) ++at;
        return parameter;
    }
    while (commandLine[at] && commandLine[at] != ' ') ++at;
    return Str(commandLine + start, at - start);
}

// Only the low byte survives: "300" gives 300 & 0xFF = 44.
int8_t ParseTaskMode(const char* text) { return (int8_t)(uint8_t)ParseDecimal(text); }

bool ReadLogSwitch(const Str& parameter, Str& path) {
    // "/LOGFILE" gives false because its fifth character is not "=".
    if (!StartsWithIgnoringCase(parameter, "/LOG") || (parameter.size() > 4 && parameter[4] != '=')) return false;
    path = parameter.Sub(5);
    return true;
}

void ReadSwitches(const char* commandLine, Switches& switches) {
    uint32_t at = 0;
    NextParameter(commandLine, at);
    for (;;) {
        Str parameter = NextParameter(commandLine, at);
        // Any empty parameter ends the reading, a quoted empty one included.
        if (parameter.empty()) return;
        char first = parameter[0];
        char second = parameter.size() > 1 ? parameter[1] : '\0';
        if (first != '/') continue;
        // Everything after the third character, whatever that third character is: "/P:C:\App"
        // gives "C:\App".
        Str value = parameter.Sub(3);
        // Clearing bit 0x20 maps ASCII lower-case letters to upper case, so 'q' and 'Q' both
        // match.
        switch (second & ~0x20) {
            case 'Q': switches.Quiet = true; break;
            case 'P': switches.ProgDirArg = value; break;
            case 'S': switches.StartMenuArg = value; break;
            case 'R': switches.TaskMode = ParseTaskMode(value.c_str()); break;
            // Once set, Log stays true: a later "/L..." that is not a log switch neither clears it
            // nor touches LogPath.
            case 'L': switches.Log = ReadLogSwitch(parameter, switches.LogPath) || switches.Log; break;
            default: break;
        }
    }
}
