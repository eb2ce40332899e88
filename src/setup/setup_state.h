// SetupState: what a run knows, from the process start to its end, in four records: the switches,
// the product's configuration from setup.ini, the paths chosen, and the run's own state. Fields
// are named after the setup.ini keys they hold or after their role. The steps take the whole
// record; the floors below this one take only the values they use.
#pragma once
#include <stdint.h>

#include "base/programs.h"
#include "base/scoped.h"
#include "base/str.h"
#include "base/vec.h"
#include "paths/path_variables.h"
#include "setup/command_line.h"
#include "setup/install_ui.h"
#include "setup/uninstall_data.h"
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

// A stretch of a file: where a package carried raw inside the setup program lies in it.
struct FileStretch {
    uint32_t start = 0;
    uint32_t length = 0;  // 0: not carried so
};

// The product as setup.ini describes it. The start-up keys are read before BeforeSetup runs, the
// install keys after it (a BeforeSetup program may still rewrite setup.ini in the workspace), the
// author's when the installation begins; each key is read once, and nothing changes it afterwards.
// The keys that only one step uses (the task list, the start menu's further entries) stay with it.
struct ProductConfig {
    // Start-up keys
    Str Language;
    Str ProgExe;
    // [Settings] Architecture = x64: the product is a 64-bit program.
    bool Product64 = false;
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

    // Install keys
    Str Web;
    Str ProgLink;
    Str NoCopyExt;
    Str InstallData;
    Str ProgParameter;
    Str ScriptFile;
    bool StartProg = false;
    bool Reboot = false;
    bool NoUninstall = false;
    bool StartMenu = false;

    // Read by the installation itself, for its first lines and the uninstall entry.
    Str Author;
    Str EMail;
};

// Where the run reads from and where the product goes: the setup's own files, what an earlier
// installation left, and the directories and folders chosen for this one.
struct InstallPaths {
    // The most used first: the record leads SetupState, and the 32-bit program reaches fields
    // within the first 128 bytes of it with shorter instructions.
    Str SetupTmpDir;
    Str InstallDir;
    Str DataDir;
    Str StartMenuPath;
    Str StartMenuName;
    Str SetupIniPath;
    Str SetupExePath;
    Str PrevInstallDir;
    Str ProductKey;
    Str DesktopDir;
    Str DefaultProgDir;
    Str SetupExeDir;
    Str LanguageFile;
    Str ProgFolderName;
    Str PrevStartMenu;
    Str PrevDesktopIcon;
    int32_t DesktopDefault = 0;
    Str DesktopLinkPath;
    // The program-file and data packages that the setup's own package carries raw: they are read
    // where they lie in SetupExePath, never copied into the workspace.
    FileStretch ProgramPackageInPlace;
    FileStretch DataPackageInPlace;
    // The topmost folders that the installation and data directories needed created ("" when they
    // existed): the uninstaller removes up to them when they are empty.
    Str InstallDirCreated;
    Str DataDirCreated;
};

// The run's own state: where it stands, what it decided, what it holds and what it did.
struct RunState {
    int8_t Page = 0;
    int32_t UserLangId = 0;
    bool ProductRunning = false;
    bool Cancelled = false;
    // Decisions taken from the configuration and the user's choices: start the program at the
    // end, ask for a restart, make the start-menu entries.
    bool StartProg = false;
    bool Reboot = false;
    bool MakeStartMenu = false;
    // The extra program that the start menu got an entry for; empty while it has none.
    Str AddExe;
    bool AdminLogon = false;
    // The token of a login as administrator, impersonated until the run ends.
    ScopedHandle LogonToken;
    ChildProgram BeforeProcess;
    ChildProgram WhileProcess;
    ChildProgram AfterProcess;
    uint32_t ProgressCount = 0;
    // The bytes of the product's files that the packages hold, for the uninstall entry.
    uint64_t InstalledBytes = 0;
    // How the run ends: the first failure's exit code (base/exit_codes.h), 0 while all goes well.
    uint32_t ExitCode = 0;
    // Program files in use that replace the old ones when Windows next starts.
    Vec<Str> RestartFiles;

    // What the run shows and asks: the wizard's windows, or none on the silent path. Chosen once
    // the switches are read.
    const InstallUi* ui = &kSilentUi;
    TextTable texts;
    // The script host lives for the whole run.
    ScriptHost scriptHost;
    // What the task list did that the uninstaller may have to undo, each as its record's text
    // (TaskRecordText).
    Vec<Str> UninstallRecords;
    // What an earlier installation into the same folder recorded: a reinstallation may keep such a
    // thing in place without making it again, and the uninstaller still removes it.
    Vec<Str> EarlierRecords;
};

struct SetupState {
    InstallPaths paths;
    Switches switches;
    ProductConfig config;
    RunState run;
};

// ExpandPath (paths/path_variables.h) with the run's installation and data directories.
inline Str ExpandPath(const SetupState& state, const Str& path, int32_t mode) {
    return ExpandPath(path, mode, state.paths.InstallDir, state.paths.DataDir);
}
