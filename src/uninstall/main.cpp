#include <windows.h>

#include "base/journal.h"
#include "base/numbers.h"
#include "base/programs.h"
#include "base/run_log.h"
#include "base/text_ops.h"
#include "setup/command_line.h"
#include "setup/run_again.h"
#include "uninstall/removal.h"
#include "uninstall/self_removal.h"
#include "uninstall/uninstall_window.h"

// The entry point of the uninstaller. Like the setup it brings no C runtime start-up code.
extern "C" int UninstallEntry() {
    const char* commandLine = GetCommandLineA();
    uint32_t at = 0;
    NextParameter(commandLine, at);  // the program's own path
    bool quiet = false, relaunched = false;
    Str logPath;
    for (Str parameter = NextParameter(commandLine, at); !parameter.empty();
         parameter = NextParameter(commandLine, at)) {
        if (EqualsIgnoringCase(parameter, "/Q")) {
            quiet = true;
        } else if (EqualsIgnoringCase(parameter, kAllUsersSwitch)) {
            relaunched = true;
        } else if (ReadLogSwitch(parameter, logPath)) {
            RunLogOpen(logPath, "Uninstall");
        } else if (EqualsIgnoringCase(parameter.Sub(0, 3), kRemoverSwitch)) {
            DWORD processId = (DWORD)ParseDecimal(parameter.c_str() + 3);
            Str uninstaller = NextParameter(commandLine, at);
            RemoveEndedUninstaller(processId, uninstaller, NextParameter(commandLine, at));
            ExitProcess(kUninstallDone);
        }
    }
    char ownPath[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) ExitProcess(kUninstallNoData);
    Str own = ownPath;
    RunLog("Uninstall", commandLine);
    // A setup killed while it installed is undone before its uninstall.dat is read.
    JournalRecoverKilledRuns();
    Uninstallation product;
    UninstallExit result = OpenUninstallation(product, FolderPartOf(own) + "uninstall.dat", own);
    // The uninstaller of a product that the user could install for everyone or for themselves runs
    // with the user's rights; an installation for everyone needs an administrator's. It asks for
    // them once: the new run, told so, ends instead of asking again.
    if (result == kUninstallDone && !product.perUser && !HasAdministratorRights()) {
        uint32_t exitCode = kUninstallNeedsAdministrator;
        if (!quiet && !relaunched && !RunAgainForAllUsers(own, exitCode))
            exitCode = kUninstallNeedsAdministrator;
        RunLog("Exit code", UnsignedDecimalText(exitCode));
        ExitProcess(exitCode);
    }
    if (result == kUninstallDone && !JournalClaimProduct(product.guid.empty() ? product.title : product.guid))
        result = kUninstallAnotherRun;
    if (!quiet)
        result = RunUninstallWindow(product, result);
    else if (result == kUninstallDone)
        // Nobody could close the product.
        result = ProductIsRunning(product) ? kUninstallProductRunning : RemoveProduct(product, false);
    bool removed = result == kUninstallDone || result == kUninstallCannotRemove || result == kUninstallRefusedEntry ||
                   result == kUninstallRestartNeeded;
    if (removed && !StartRemoverCopy(own, product.progDirCreated) && result == kUninstallDone) result = kUninstallCannotRemove;
    RunLog("Exit code", UnsignedDecimalText(result));
    ExitProcess(result);
}
