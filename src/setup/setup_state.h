// SetupState: the one record of a run, from the process start to its end. Fields are named after
// the setup.ini keys they hold or after their role.
#pragma once
#include <stdint.h>

#include "base/settings_file.h"
#include "base/str.h"
#include "base/vec.h"
#include "setup/install_ui.h"
#include "texts/text_table.h"

// How long a setup's script may run.
const uint32_t kScriptTimeoutMs = 20000;

// The host of a setup's script (integration/script.h); kept for the whole run.
struct ScriptThread;
struct ScriptHost {
    // Null when the machine has no Script Control: then no script ever runs.
    ScriptThread* thread = nullptr;
    uint32_t timeoutMs = kScriptTimeoutMs;
};

// A started program kept for later questions; see setup/programs.h.
struct ChildProgram {
    void* process = nullptr;
    uint32_t processId = 0;
};

// A stretch of a file: where a package carried raw inside the setup program lies in it.
struct FileStretch {
    uint32_t start = 0;
    uint32_t length = 0;  // 0: not carried so
};

struct SetupState {
    // Command line
    bool Quiet = false;
    Str ProgDirArg;
    Str StartMenuArg;
    int8_t TaskMode = 1;

    // Paths and files
    Str SetupExePath;
    Str SetupExeDir;
    Str SetupTmpDir;
    Str SetupIniPath;
    Str LanguageFile;
    int32_t UserLangId = 0;
    Str DesktopDir;
    Str DefaultProgDir;
    Str ProgFolderName;
    Str StartMenuName;
    Str StartMenuPath;
    Str InstallDir;
    Str DataDir;
    Str PrevInstallDir;
    Str PrevStartMenu;
    Str PrevDesktopIcon;
    int32_t DesktopDefault = 0;
    Str DesktopLinkPath;
    Str ProductKey;
    // The program-file and data packages that the setup's own package carries raw: they are read
    // where they lie in SetupExePath, never copied into the workspace.
    FileStretch ProgramPackageInPlace;
    FileStretch DataPackageInPlace;

    // Configuration read at start-up
    Str Language;
    Str ProgExe;
    int8_t Split = 0;
    Str Titel;
    Str Version;
    Str GUID;
    Str PrgSize;
    int32_t PrgFlag = 1;
    Str MutexString;
    Str BeforeSetup;
    Str BeforeParam;
    Str WhileSetup;
    Str WhileParam;
    Str AfterSetup;
    Str AfterParam;
    Str Uninst1Prog;
    Str Uninst1Param;
    Str Uninst2Prog;
    Str Uninst2Param;
    // Configuration read at Install
    Str Author;
    Str EMail;
    Str ProgLink;

    // Install settings
    Str Web;
    Str NoCopyExt;
    Str InstallData;
    Str ProgParameter;
    Str ScriptFile;
    Str AddExe;
    bool StartProg = false;
    bool Reboot = false;
    bool NoUninstall = false;
    bool StartMenu = false;

    // State of the run
    int8_t Page = 0;
    bool ProductRunning = false;
    bool Cancelled = false;
    bool AdminLogon = false;
    void* LogonToken = nullptr;
    ChildProgram BeforeProcess;
    ChildProgram WhileProcess;
    ChildProgram AfterProcess;
    uint32_t ProgressCount = 0;
    // How the run ends: the first failure's exit code (base/exit_codes.h), 0 while all goes well.
    uint32_t ExitCode = 0;
    // Program files in use that replace the old ones when Windows next starts.
    Vec<Str> RestartFiles;

    // What the run shows and asks: the wizard's windows, or none on the silent path. Chosen once
    // the switches are read.
    const InstallUi* ui = &kSilentUi;
    SettingsFile settings;
    TextTable texts;
    // The script host lives for the whole run.
    ScriptHost scriptHost;
    // What the task list did that the uninstaller may have to undo, one "|"-separated record each.
    Vec<Str> UninstallRecords;
};
