/*
 * Starts the running setup again with an administrator's rights, keeping this run's arguments and
 * adding /ALLUSERS.
 */
#include "setup/run_again.h"

#include <windows.h>

#include "base/programs.h"
#include "setup/command_line.h"

const char kAllUsersSwitch[] = "/ALLUSERS";

bool RunAgainForAllUsers(const Str& program, uint32_t& exitCode) {
    const char* commandLine = GetCommandLineA();
    uint32_t at = 0;
    // The program is passed separately, so only the arguments after the path are carried over.
    NextParameter(commandLine, at);  // the program's own path
    return RunWithAdministratorRights(program, Str(commandLine + at) + " " + kAllUsersSwitch, exitCode);
}
