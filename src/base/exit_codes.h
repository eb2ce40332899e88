// The exit codes of the setup program, as deployment tools read them.
#pragma once

enum ExitCode : unsigned {
    kExitDone = 0,
    // The run could not go on for want of memory.
    kExitOutOfMemory = 20,
};
