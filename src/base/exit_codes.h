// The exit codes of the setup program, as deployment tools read them (the README lists them).
#pragma once

enum ExitCode : unsigned {
    // The run did its job, or the user chose to end it (Cancel; Cancel while the product runs).
    kExitDone = 0,
    // The setup's own package, or a package of the product's files, is damaged or missing.
    kExitDamagedPackage = 2,
    // setup.ini cannot be read or names no program (ProgExe).
    kExitNoProduct = 3,
    // The installation or data directory cannot be used or created.
    kExitBadInstallDir = 4,
    // A file or folder could not be written: the workspace, a program file, a copied file; or a
    // drive has too little room for the product's files, found before anything is written.
    kExitCannotWrite = 5,
    // The product is running and the silent run could not ask the user to close it.
    kExitProductRunning = 6,
    // BeforeSetup ended the run (its exit code 1).
    kExitEndedByBeforeSetup = 7,
    // The run could not go on for want of memory.
    kExitOutOfMemory = 8,
    // The installation had begun to change the machine when it failed or was cancelled; every
    // change has been undone.
    kExitRolledBack = 9,
    // Another setup or uninstaller of the same product is running: nothing was done.
    kExitAnotherRun = 10,
    // A 64-bit product given to the 32-bit setup program, which would install it into the 32-bit
    // places: nothing was done.
    kExitWrongArchitecture = 11,
    // The installation succeeded; a restart completes it.
    kExitRestartNeeded = 3010,
};
