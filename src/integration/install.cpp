/*
 * Performs the installation along two paths that share most steps. RunInstall works on the
 * directories already in the state; RunSilentInstall reads the settings and resolves the
 * directories itself. Each path sets the directory environment variables, runs a steps function
 * and passes its result to FinishInstallation. The steps unpack the program files first and stop
 * there on failure. After that come the uninstall entry, shortcuts, the task list, uninstall data
 * and the script. FinishInstallation then either keeps everything the journal recorded or undoes
 * it.
 */
#include "integration/install.h"

#include <windows.h>

#include <initializer_list>

#include "integration/install_settings.h"
#include "integration/script.h"
#include "integration/shortcuts.h"
#include "integration/task_list.h"
#include "integration/uninstall.h"
#include "integration/program_files.h"
#include "paths/install_dir.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/journal.h"
#include "base/text_ops.h"
#include "setup/run_failure.h"

// Example: "Tool", "1.2" and an empty date give "Tool  -  Version 1.2".
Str ComposeInfoLine(const Str& titel, const Str& version, const Str& date) {
    Str line = titel;
    if (!version.empty()) line += "  -  Version " + version;
    if (!date.empty()) line += "   (" + date + ")";
    return line;
}

Str ComposeAuthorLine(const Str& author, const Str& email) {
    // Without an author the line starts empty, so only the address part shows.
    Str line = author.empty() ? Str() : "\xA9 " + author;
    if (!email.empty()) line += "   ( " + email + " )";
    return line;
}

void InstallUpdaterLanguage(const SetupState& state) {
    Str source = state.paths.SetupTmpDir + UpTo(state.paths.LanguageFile, '.') + ".upd";
    // A package without this file installs no updater texts, and this is not reported.
    if (!IsFile(source)) return;
    Str folder = state.paths.InstallDir + "qbIUpd\\";
    if (!IsDirectory(folder)) CreateDirectoryAt(folder);
    const Str target = folder + "qbIUpdater.lng";
    // The copy happens only after the journal has noted the target; a failed copy is not reported.
    if (JournalNoteFile(target)) CopyFileA(source.c_str(), target.c_str(), FALSE);
}

void RegisterProductUninstall(SetupState& state) {
    RegisterUninstall(state, state.config.ProgLink, state.config.Titel + "  " + state.config.Version, state.config.Author, state.config.Web, state.config.EMail,
                      state.paths.InstallDir + state.config.ProgExe, state.paths.InstallDir + "uninstall.exe");
}

void CreateDesktopShortcut(SetupState& state) {
    state.paths.DesktopLinkPath = state.paths.DesktopDir + state.config.ProgLink + ".lnk";
    Str target = state.paths.InstallDir + state.config.ProgExe;
    CreateShortcut(target, state.paths.DesktopLinkPath, state.paths.InstallDir, state.config.ProgParameter, 1, "", 0, target, 0);
}

namespace {

const Str* UnusableInstallDir(const SetupState& state) {
    // InstallDir is checked before DataDir; the first that fails is returned so that the error
    // names it.
    for (const Str* directory : {&state.paths.InstallDir, &state.paths.DataDir})
        if (!IsUsableInstallDir(*directory)) return directory;
    return nullptr;
}

void SetDirectoryVariables(const SetupState& state) {
    SetEnvironmentVariableA("InstallDir", state.paths.InstallDir.c_str());
    SetEnvironmentVariableA("DataDir", state.paths.DataDir.c_str());
}

// Author and EMail, read at install time; returns the release date, which only the wizard shows.
Str ReadProductInfo(SetupState& state) {
    SettingsFile ini;
    SettingsOpen(ini, state.paths.SetupIniPath);
    SettingsGroup(ini, "Info");
    Str date = SettingsReadString(ini, "Date", "");
    SettingsReadText(ini, "Author", state.config.Author);
    SettingsReadText(ini, "EMail", state.config.EMail);
    return date;
}

void ShowStep(SetupState& state, Text line) {
    ShowLine(*state.run.ui, GetText(state.run.texts, line));
    DrainEvents(*state.run.ui);
}

// Keeps what the installation did when every step succeeded; else undoes all of it. A run that
// had begun to change the machine, or was cancelled, then ends as rolled back.
bool FinishInstallation(SetupState& state, bool done) {
    // A journal step that failed during the run fails it here, even when the steps returned true.
    if (*JournalFailedStep()) FailRun(state, kExitCannotWrite, Text::Error_Write, JournalFailedStep());
    // Example: when the steps return true but a task had set ExitCode to kExitCannotWrite, `done`
    // is false and the journal undoes everything.
    done = done && state.run.ExitCode == kExitDone && !state.run.Cancelled;
    const bool changed = JournalFinish(done);
    // A failure before any change that was not cancelled keeps its own exit code.
    if (!done && (changed || state.run.Cancelled)) state.run.ExitCode = kExitRolledBack;
    return done;
}

bool InstallSteps(SetupState& state, bool desktopIcon, bool noStartMenu) {
    SetDirectoryVariables(state);
    Str date = ReadProductInfo(state);
    const InstallUi& ui = *state.run.ui;
    ShowLine(ui, ComposeInfoLine(state.config.Titel, state.config.Version, date));
    ShowLine(ui, ComposeAuthorLine(state.config.Author, state.config.EMail));
    ShowLine(ui, "");
    const Str& unpacking = GetText(state.run.texts, Text::Install_Msg1);
    ShowLine(ui, unpacking + " .....");
    DrainEvents(ui);
    // An unpacking failure returns before anything is registered; FinishInstallation then rolls
    // the run back.
    if (!UnpackProgramFiles(state, true)) return false;
    ui.replaceLine(ui.context, 3, unpacking + "   -->   *** " + GetText(state.run.texts, Text::Install_Ready) + " ***");
    ShowLine(ui, "");
    DrainEvents(ui);
    InstallUpdaterLanguage(state);
    if (!state.config.ProgLink.empty() && !state.config.NoUninstall) {
        RegisterProductUninstall(state);
        ShowStep(state, Text::Install_Msg5);
    }
    if (desktopIcon) {
        ShowStep(state, Text::Install_Msg2);
        CreateDesktopShortcut(state);
    }
    // The caller's noStartMenu overrides the setting read from the configuration.
    if (noStartMenu) state.run.MakeStartMenu = false;
    if (state.run.MakeStartMenu) {
        ShowStep(state, Text::Install_Msg3);
        CreateStartMenuShortcuts(state);
    }
    RememberInstallation(state, desktopIcon);
    RunTaskList(state, true);
    if (!state.config.NoUninstall) WriteUninstallData(state);
    // Here the script runs only when its file is present in the setup's temporary directory.
    if (!state.config.ScriptFile.empty() && IsFile(state.paths.SetupTmpDir + state.config.ScriptFile)) RunScriptFile(state.run.scriptHost, state);
    return true;
}

bool SilentInstallSteps(SetupState& state) {
    if (!UnpackProgramFiles(state, false)) return false;
    InstallUpdaterLanguage(state);

    // The silent run reads Author and EMail for the uninstall entry and drops the date.
    ReadProductInfo(state);
    if (!state.config.ProgLink.empty() && !state.config.NoUninstall) RegisterProductUninstall(state);

    // With no checkbox, the remembered or configured Desktop value decides the shortcut.
    if (state.paths.DesktopDefault != 0) CreateDesktopShortcut(state);
    if (state.run.MakeStartMenu) {
        // Without a configured name, the start menu folder is named after ProgExe up to its dot.
        if (state.paths.StartMenuName.empty()) state.paths.StartMenuName = UpTo(state.config.ProgExe, '.');
        state.paths.StartMenuPath = GetSpecialFolder(kFolderPrograms) + WithTrailingBackslash(state.paths.StartMenuName);
        CreateStartMenuShortcuts(state);
    }
    RunTaskList(state, false);
    if (!state.config.NoUninstall) WriteUninstallData(state);
    if (!state.config.ScriptFile.empty()) RunScriptFile(state.run.scriptHost, state);
    return true;
}

}  // namespace

bool CheckInstallDirs(SetupState& state) {
    const Str* unusable = UnusableInstallDir(state);
    // A usable pair returns true; otherwise the result is whatever FailRun returns.
    return !unusable || FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, *unusable);
}

bool ChooseInstallDirs(SetupState& state, const Str& installDirText) {
    state.paths.InstallDir = WithTrailingBackslash(installDirText);
    ResolveDataDir(state);
    const Str* unusable = UnusableInstallDir(state);
    // The error is shown without failing the run, so the wizard can offer another choice.
    if (unusable) ShowFailure(state, Text::Error_InstallDir, *unusable);
    return !unusable;
}

bool RunInstall(SetupState& state, bool desktopIcon, bool noStartMenu) {
    return FinishInstallation(state, InstallSteps(state, desktopIcon, noStartMenu));
}

bool RunSilentInstall(SetupState& state) {
    ReadInstallSettings(state);
    state.paths.InstallDir = WithTrailingBackslash(state.paths.DefaultProgDir);
    ResolveDataDir(state);
    if (!CheckInstallDirs(state)) return false;
    SetDirectoryVariables(state);
    // A silent run never starts the program afterwards.
    state.run.StartProg = false;
    return FinishInstallation(state, SilentInstallSteps(state));
}
