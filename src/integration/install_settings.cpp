/*
 * Gathers the settings of a run and decides its directories. The values come from the previous
 * installation's registry key under HKEY_CURRENT_USER, from the setup's ini file and from
 * command-line switches. For the program directory and the start menu, a switch wins over the
 * previous installation, which wins over the ini. RememberInstallation writes back the values that
 * ReadInstallSettings reads the next time. ResolveDataDir compares against InstallDir, so
 * InstallDir must be set before it is called.
 */
#include "integration/install_settings.h"

#include "base/registry.h"
#include "integration/windows_version.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/numbers.h"
#include "base/text_ops.h"

// Each product gets its own key, named by its GUID.
Str ProductKeyOf(const Str& guid) { return "SOFTWARE\\Quillbox\\" + guid; }

Str ProgFolderNameOf(const Str& defaultProgDir) {
    Str text = defaultProgDir;
    // Text after a %variable% pair is kept. Example: "%ProgramFiles%\Tool\" becomes "\Tool\", and
    // the last step then yields the folder "Tool".
    if (CountOf(text, '%') == 2) text = text.Sub(text.FindLast('%') + 1);
    uint32_t backslashes = CountOf(text, '\\');
    // Text without a backslash, such as "Tool", is already the folder name.
    if (backslashes == 0) return text;
    // The field taken is the one after the last backslash, or the one before it when the text ends
    // with a backslash.
    return FieldOf(text, '\\', text.EndsWith('\\') ? backslashes : backslashes + 1);
}

void ReadInstallSettings(SetupState& state) {
    Str key = ProductKeyOf(state.config.GUID);
    state.paths.PrevInstallDir = RegistryReadString(HKEY_CURRENT_USER, key, "InstallDir");
    state.paths.PrevStartMenu = RegistryReadString(HKEY_CURRENT_USER, key, "StartMenu");
    state.paths.PrevDesktopIcon = RegistryReadString(HKEY_CURRENT_USER, key, "DesktopIcon");

    SettingsFile ini;
    SettingsOpen(ini, state.paths.SetupIniPath);
    SettingsGroup(ini, "Info");
    SettingsReadText(ini, "Web", state.config.Web);
    SettingsGroup(ini, "Settings");
    // Without a DefaultDir in the ini, the previous installation's directory is used.
    Str configuredDir = WithTrailingBackslash(SettingsReadString(ini, "DefaultDir", state.paths.PrevInstallDir));
    state.paths.DataDir = WithTrailingBackslash(SettingsReadString(ini, "DataDir", state.paths.PrevInstallDir));
    state.paths.ProgFolderName = ProgFolderNameOf(configuredDir);
    const Str& proposed = !state.switches.ProgDirArg.empty()       ? state.switches.ProgDirArg
                          : !state.paths.PrevInstallDir.empty() ? state.paths.PrevInstallDir
                                                          : configuredDir;
    // A relative or variable-based path is expanded against the Programs base of this run.
    state.paths.DefaultProgDir = ExpandPath(state, proposed, ProgramsBase(state));
    SettingsReadText(ini, "NoCopyExt", state.config.NoCopyExt);

    SettingsGroup(ini, "StartMenue");
    Str configuredMenu = SettingsReadString(ini, "DefaultDir", "");
    state.paths.StartMenuName = !state.switches.StartMenuArg.empty()     ? state.switches.StartMenuArg
                          : !state.paths.PrevStartMenu.empty() ? state.paths.PrevStartMenu
                                                          : configuredMenu;
    state.config.ProgLink = SettingsReadString(ini, "ProgLink", state.config.Titel);

    SettingsGroup(ini, "Task");
    // A remembered DesktopIcon value of "1" or "0" takes precedence over the ini's Desktop number.
    state.paths.DesktopDefault = !state.paths.PrevDesktopIcon.empty() ? ParseDecimal(state.paths.PrevDesktopIcon.c_str())
                                                          : SettingsReadNumber(ini, "Desktop", 0);
    SettingsReadText(ini, "InstallData", state.config.InstallData);
    SettingsReadText(ini, "ProgParameter", state.config.ProgParameter);
    // Only the low byte of each number counts: 256 becomes 0 and reads as false.
    state.config.StartProg = (uint8_t)SettingsReadNumber(ini, "StartProg", 0) != 0;
    state.config.Reboot = (uint8_t)SettingsReadNumber(ini, "Reboot", 0) != 0;
    state.config.NoUninstall = (uint8_t)SettingsReadNumber(ini, "NoUninstall", 0) != 0;
    state.config.StartMenu = (uint8_t)SettingsReadNumber(ini, "StartMenu", 0) != 0;
    SettingsReadText(ini, "ScriptFile", state.config.ScriptFile);
    // The run gets its own copies, which later choices may change while the configuration stays as
    // read.
    state.run.StartProg = state.config.StartProg;
    state.run.Reboot = state.config.Reboot;
    state.run.MakeStartMenu = state.config.StartMenu;
}

bool UsesSeparateDataDirFor(const Str& installData, const Str& dataDir, const Str& installDir, int32_t versionCode,
                            const Str& programFiles) {
    // An empty rule or an empty DataDir means the data stays in the installation directory.
    if (installData.empty() || dataDir.empty()) return false;
    bool separate;
    // The first letter sets the version rule: 'A' for any version, 'X' for codes 60 or 70, 'V' for
    // code 70 only.
    switch (installData[0]) {
        case 'A': separate = true; break;
        case 'X': separate = versionCode == 60 || versionCode == 70; break;
        case 'V': separate = versionCode == 70; break;
        default: separate = false; break;
    }
    // The last letter decides: 'A' keeps the first letter's result, and 'P' separates whenever
    // InstallDir lies under Program Files. Example: "XP" ignores the version entirely.
    switch (installData.back()) {
        case 'A': return separate;
        case 'P': return installDir.StartsWith(programFiles.c_str());
        default: return false;
    }
}

bool UsesSeparateDataDir(const SetupState& state) {
    return UsesSeparateDataDirFor(state.config.InstallData, state.paths.DataDir, state.paths.InstallDir,
                                  GetWindowsVersionCode(), GetSpecialFolder(kFolderProgramFiles));
}

void ResolveDataDir(SetupState& state) {
    // Otherwise the data directory is the installation directory itself; a separate one is
    // expanded relative to AppData.
    state.paths.DataDir = UsesSeparateDataDir(state) ? ExpandPath(state, state.paths.DataDir, kRelativeToAppData) : state.paths.InstallDir;
}

void RememberInstallation(SetupState& state, bool desktopIconTicked) {
    // Without a GUID nothing is remembered, and ProductKey keeps its earlier value.
    if (state.config.GUID.empty()) return;
    state.paths.ProductKey = ProductKeyOf(state.config.GUID);
    RegistryWriteString(HKEY_CURRENT_USER, state.paths.ProductKey, "InstallDir", state.paths.InstallDir);
    RegistryWriteString(HKEY_CURRENT_USER, state.paths.ProductKey, "DataDir", state.paths.DataDir);
    // The folder name relative to a Programs folder, as it is read back next time.
    RegistryWriteString(HKEY_CURRENT_USER, state.paths.ProductKey, "StartMenu", state.paths.StartMenuName);
    // Stored as "1" or "0", which ReadInstallSettings parses back into DesktopDefault.
    RegistryWriteString(HKEY_CURRENT_USER, state.paths.ProductKey, "DesktopIcon", desktopIconTicked ? "1" : "0");
}
