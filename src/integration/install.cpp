#include "integration/install.h"

#include <windows.h>

#include <initializer_list>

#include "integration/install_settings.h"
#include "integration/script.h"
#include "integration/shortcuts.h"
#include "integration/task_list.h"
#include "integration/uninstall.h"
#include "package/program_files.h"
#include "paths/install_dir.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/text_ops.h"
#include "setup/run_failure.h"

Str ComposeInfoLine(const Str& titel, const Str& version, const Str& date) {
    Str line = titel;
    if (!version.empty()) line += "  -  Version " + version;
    if (!date.empty()) line += "   (" + date + ")";
    return line;
}

Str ComposeAuthorLine(const Str& author, const Str& email) {
    Str line = author.empty() ? Str() : "\xA9 " + author;
    if (!email.empty()) line += "   ( " + email + " )";
    return line;
}

void InstallUpdaterLanguage(const SetupState& state) {
    Str source = state.SetupTmpDir + UpTo(state.LanguageFile, '.') + ".upd";
    if (!IsFile(source)) return;
    Str folder = state.InstallDir + "qbIUpd\\";
    if (!IsDirectory(folder)) CreateDirectoryAt(folder);
    CopyFileA(source.c_str(), (folder + "qbIUpdater.lng").c_str(), FALSE);
}

void RegisterProductUninstall(SetupState& state) {
    RegisterUninstall(state, state.ProgLink, state.Titel + "  " + state.Version, state.Author, state.Web, state.EMail,
                      state.InstallDir + state.ProgExe, state.InstallDir + "uninstall.exe");
}

void CreateDesktopShortcut(SetupState& state) {
    state.DesktopLinkPath = state.DesktopDir + state.ProgLink + ".lnk";
    Str target = state.InstallDir + state.ProgExe;
    CreateShortcut(target, state.DesktopLinkPath, state.InstallDir, state.ProgParameter, 1, "", 0, target, 0);
}

namespace {

const Str* UnusableInstallDir(const SetupState& state) {
    for (const Str* directory : {&state.InstallDir, &state.DataDir})
        if (!IsUsableInstallDir(*directory)) return directory;
    return nullptr;
}

void SetDirectoryVariables(const SetupState& state) {
    SetEnvironmentVariableA("InstallDir", state.InstallDir.c_str());
    SetEnvironmentVariableA("DataDir", state.DataDir.c_str());
}

// Author and EMail, read at install time; returns the release date, which only the wizard shows.
Str ReadProductInfo(SetupState& state) {
    SettingsOpen(state.settings, state.SetupIniPath);
    SettingsGroup(state.settings, "Info");
    Str date = SettingsReadString(state.settings, "Date", "");
    state.Author = SettingsReadString(state.settings, "Author", "");
    state.EMail = SettingsReadString(state.settings, "EMail", "");
    SettingsClose(state.settings);
    return date;
}

void ShowStep(SetupState& state, Text line) {
    ShowLine(*state.ui, GetText(state.texts, line));
    DrainEvents(*state.ui);
}

}  // namespace

bool CheckInstallDirs(SetupState& state) {
    const Str* unusable = UnusableInstallDir(state);
    return !unusable || FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, *unusable);
}

bool ChooseInstallDirs(SetupState& state, const Str& installDirText) {
    state.InstallDir = WithTrailingBackslash(installDirText);
    ResolveDataDir(state);
    const Str* unusable = UnusableInstallDir(state);
    if (unusable) ShowFailure(state, Text::Error_InstallDir, *unusable);
    return !unusable;
}

bool RunInstall(SetupState& state, bool desktopIcon, bool noStartMenu) {
    SetDirectoryVariables(state);
    Str date = ReadProductInfo(state);
    const InstallUi& ui = *state.ui;
    ShowLine(ui, ComposeInfoLine(state.Titel, state.Version, date));
    ShowLine(ui, ComposeAuthorLine(state.Author, state.EMail));
    ShowLine(ui, "");
    const Str& unpacking = GetText(state.texts, Text::Install_Msg1);
    ShowLine(ui, unpacking + " .....");
    DrainEvents(ui);
    if (!UnpackProgramFiles(state, true)) return false;
    ui.replaceLine(ui.context, 3, unpacking + "   -->   *** " + GetText(state.texts, Text::Install_Ready) + " ***");
    ShowLine(ui, "");
    DrainEvents(ui);
    InstallUpdaterLanguage(state);
    if (!state.ProgLink.empty() && !state.NoUninstall) {
        RegisterProductUninstall(state);
        ShowStep(state, Text::Install_Msg5);
    }
    if (desktopIcon) {
        ShowStep(state, Text::Install_Msg2);
        CreateDesktopShortcut(state);
    }
    if (noStartMenu) state.StartMenu = false;
    if (state.StartMenu) {
        ShowStep(state, Text::Install_Msg3);
        CreateStartMenuShortcuts(state);
    }
    RememberInstallation(state, desktopIcon);
    RunTaskList(state, true);
    if (!state.NoUninstall) WriteUninstallData(state);
    if (!state.ScriptFile.empty() && IsFile(state.SetupTmpDir + state.ScriptFile)) RunScriptFile(state.scriptHost, state);
    return true;
}

bool RunSilentInstall(SetupState& state) {
    ReadInstallSettings(state);
    state.InstallDir = WithTrailingBackslash(state.DefaultProgDir);
    ResolveDataDir(state);
    if (!CheckInstallDirs(state)) return false;
    SetDirectoryVariables(state);
    state.StartProg = false;
    if (!UnpackProgramFiles(state, false)) return false;
    InstallUpdaterLanguage(state);

    ReadProductInfo(state);
    if (!state.ProgLink.empty() && !state.NoUninstall) RegisterProductUninstall(state);

    if (state.DesktopDefault != 0) CreateDesktopShortcut(state);
    if (state.StartMenu) {
        if (state.StartMenuName.empty()) state.StartMenuName = UpTo(state.ProgExe, '.');
        state.StartMenuPath = GetSpecialFolder(2) + WithTrailingBackslash(state.StartMenuName);
        CreateStartMenuShortcuts(state);
    }
    RunTaskList(state, false);
    if (!state.NoUninstall) WriteUninstallData(state);
    if (!state.ScriptFile.empty()) RunScriptFile(state.scriptHost, state);
    return true;
}
