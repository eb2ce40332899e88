// Removing an installed product as its uninstall.dat describes it, without asking anybody: the
// results of the setup's user tasks, the start-menu and desktop entries, the listed program files
// and their folders, the entry in the Windows list of installed programs and uninstall.dat itself.
// Everything that the file names is checked against the product's folders first, so that a damaged
// or hostile file can make the removal do less, never more.
#pragma once
#include "base/str.h"

// The exit codes of the uninstaller (the README lists them beside the setup's).
enum UninstallExit : unsigned {
    kUninstallDone = 0,
    // Started without /Q: the uninstaller's window does not exist yet, nothing was removed.
    kUninstallNotSilent = 1,
    // uninstall.dat is missing, cannot be read or names no installation directory (ProgDir).
    kUninstallNoData = 3,
    // ProgDir or DataDir is a drive root, a special folder or a parent of one, or ProgDir is not the
    // folder of uninstall.dat: nothing was removed.
    kUninstallRefusedDir = 4,
    // A file, folder or registry entry of the product could not be removed.
    kUninstallCannotRemove = 5,
    // The product's program runs: nothing was removed.
    kUninstallProductRunning = 6,
    // uninstall.dat names something outside the product (a file-list entry, a record, the registry
    // entry of another installation): that was left alone, the rest removed.
    kUninstallRefusedEntry = 9,
    // Removed; files that were in use go when Windows next starts.
    kUninstallRestartNeeded = 3010,
};

// Removes the product of the uninstall.dat at `dataPath`, which must lie in the product's
// installation directory. The folder itself stays when it still holds `keptFile` (the running
// uninstaller, removed after it ended) or files that the user made.
UninstallExit RemoveProduct(const Str& dataPath, const Str& keptFile);
