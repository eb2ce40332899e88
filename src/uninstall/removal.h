// Removing an installed product as its uninstall.dat describes it, without asking anybody: the
// results of the setup's user tasks, the start-menu and desktop entries, the listed program files
// and their folders, the entry in the Windows list of installed programs and uninstall.dat itself.
// Everything that the file names is checked against the product's folders first, so that a damaged
// or hostile file can make the removal do less, never more.
#pragma once
#include "base/settings_file.h"
#include "base/str.h"

// The exit codes of the uninstaller (the README lists them beside the setup's).
enum UninstallExit : unsigned {
    kUninstallDone = 0,
    // The user ended the run before anything was removed: Cancel, the close box, Cancel while the
    // product runs, or the login window closed.
    kUninstallCancelled = 1,
    // uninstall.dat is missing, cannot be read or names no installation directory (ProgDir).
    kUninstallNoData = 3,
    // ProgDir or DataDir is a drive root, a special folder or a parent of one, or ProgDir is not the
    // folder of uninstall.dat: nothing was removed.
    kUninstallRefusedDir = 4,
    // A file, folder or registry entry of the product could not be removed.
    kUninstallCannotRemove = 5,
    // The product's program runs, under /Q: nothing was removed.
    kUninstallProductRunning = 6,
    // uninstall.dat names something outside the product (a file-list entry, a record, a program to
    // run, the registry entry of another installation): that was left alone, the rest removed.
    kUninstallRefusedEntry = 9,
    // Another setup or uninstaller of the same product is running: nothing was removed.
    kUninstallAnotherRun = 10,
    // An installation for every user, and the uninstaller lacks an administrator's rights: under /Q,
    // or after the user refused them. Nothing was removed.
    kUninstallNeedsAdministrator = 12,
    // Removed; files that were in use go when Windows next starts.
    kUninstallRestartNeeded = 3010,
};

// An installed product as its uninstall.dat describes it.
struct Uninstallation {
    SettingsFile data;
    Str dataPath;  // uninstall.dat, resolved
    Str keptFile;  // the running uninstaller, which goes after it ended
    Str progDir;   // resolved, with a trailing backslash
    Str dataDir;   // resolved, with a trailing backslash; "" when the product has none
    // The topmost folders that the setup created for progDir and dataDir, resolved; "" for none.
    Str progDirCreated, dataDirCreated;
    Str progExe, mutexName, title, version, progLink, guid;
    bool loginAdmin = false;
    // Installed for the user alone: its entries are the user's (HKEY_CURRENT_USER), not the machine's.
    bool perUser = false;
    // Told of each file, folder, shortcut and registry entry as it goes, for a progress list.
    void (*onStep)(void* context, const Str& item) = nullptr;
    void* context = nullptr;
};

// Reads the uninstall.dat at `dataPath` and checks the product's folders: kUninstallDone when the
// product may be removed, else kUninstallNoData or kUninstallRefusedDir. `keptFile` is the running
// uninstaller.
UninstallExit OpenUninstallation(Uninstallation& product, const Str& dataPath, const Str& keptFile);
// Whether a process of the product's program runs or the product's mutex exists.
bool ProductIsRunning(const Uninstallation& product);
// Removes `folder` (with a trailing backslash) when it is empty, then its parents while they are
// empty, up to `created` included, when `folder` lies below `created`.
void RemoveCreatedFolders(Str folder, const Str& created);
// Runs BeforeUninst and waits for it, removes the product in the reverse order of its installation,
// then runs AfterUninst. With `deleteAll` every file and folder below ProgDir goes too, the user's
// included. The product's folder itself stays while it holds the running uninstaller.
UninstallExit RemoveProduct(Uninstallation& product, bool deleteAll);
