#include "integration/install_settings.h"

#include "base/registry.h"
#include "integration/windows_version.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/numbers.h"
#include "base/text_ops.h"

Str ProductKeyOf(const Str& guid) { return "SOFTWARE\\Quillbox\\" + guid; }

Str ProgFolderNameOf(const Str& defaultProgDir) {
    Str text = defaultProgDir;
    if (CountOf(text, '%') == 2) text = text.Sub(text.FindLast('%') + 1);
    uint32_t backslashes = CountOf(text, '\\');
    if (backslashes == 0) return text;
    return FieldOf(text, '\\', text.EndsWith('\\') ? backslashes : backslashes + 1);
}

void ReadInstallSettings(SetupState& state) {
    Str key = ProductKeyOf(state.GUID);
    state.PrevInstallDir = RegistryReadString(HKEY_CURRENT_USER, key, "InstallDir");
    state.PrevStartMenu = RegistryReadString(HKEY_CURRENT_USER, key, "StartMenu");
    state.PrevDesktopIcon = RegistryReadString(HKEY_CURRENT_USER, key, "DesktopIcon");

    SettingsFile& ini = state.settings;
    SettingsOpen(ini, state.SetupIniPath);
    SettingsGroup(ini, "Info");
    state.Web = SettingsReadString(ini, "Web", "");
    SettingsGroup(ini, "Settings");
    Str configuredDir = WithTrailingBackslash(SettingsReadString(ini, "DefaultDir", state.PrevInstallDir));
    state.DataDir = WithTrailingBackslash(SettingsReadString(ini, "DataDir", state.PrevInstallDir));
    state.ProgFolderName = ProgFolderNameOf(configuredDir);
    const Str& proposed = !state.ProgDirArg.empty()       ? state.ProgDirArg
                          : !state.PrevInstallDir.empty() ? state.PrevInstallDir
                                                          : configuredDir;
    state.DefaultProgDir = ExpandPath(state, proposed, 1);
    state.NoCopyExt = SettingsReadString(ini, "NoCopyExt", "");

    SettingsGroup(ini, "StartMenue");
    Str configuredMenu = SettingsReadString(ini, "DefaultDir", "");
    state.StartMenuName = !state.StartMenuArg.empty()     ? state.StartMenuArg
                          : !state.PrevStartMenu.empty() ? state.PrevStartMenu
                                                          : configuredMenu;
    state.ProgLink = SettingsReadString(ini, "ProgLink", state.Titel);

    SettingsGroup(ini, "Task");
    state.DesktopDefault = !state.PrevDesktopIcon.empty() ? ParseDecimal(state.PrevDesktopIcon.c_str())
                                                          : SettingsReadNumber(ini, "Desktop", 0);
    state.InstallData = SettingsReadString(ini, "InstallData", "");
    state.ProgParameter = SettingsReadString(ini, "ProgParameter", "");
    state.StartProg = (uint8_t)SettingsReadNumber(ini, "StartProg", 0) != 0;
    state.Reboot = (uint8_t)SettingsReadNumber(ini, "Reboot", 0) != 0;
    state.NoUninstall = (uint8_t)SettingsReadNumber(ini, "NoUninstall", 0) != 0;
    state.StartMenu = (uint8_t)SettingsReadNumber(ini, "StartMenu", 0) != 0;
    state.ScriptFile = SettingsReadString(ini, "ScriptFile", "");
    SettingsClose(ini);
}

bool UsesSeparateDataDirFor(const Str& installData, const Str& dataDir, const Str& installDir, int32_t versionCode,
                            const Str& programFiles) {
    if (installData.empty() || dataDir.empty()) return false;
    bool separate;
    switch (installData[0]) {
        case 'A': separate = true; break;
        case 'X': separate = versionCode == 60 || versionCode == 70; break;
        case 'V': separate = versionCode == 70; break;
        default: separate = false; break;
    }
    switch (installData.back()) {
        case 'A': return separate;
        case 'P': return installDir.StartsWith(programFiles.c_str());
        default: return false;
    }
}

bool UsesSeparateDataDir(const SetupState& state) {
    return UsesSeparateDataDirFor(state.InstallData, state.DataDir, state.InstallDir, GetWindowsVersionCode(),
                                  GetSpecialFolder(-6));
}

void ResolveDataDir(SetupState& state) {
    state.DataDir = UsesSeparateDataDir(state) ? ExpandPath(state, state.DataDir, 2) : state.InstallDir;
}

void RememberInstallation(SetupState& state, bool desktopIconTicked) {
    if (state.GUID.empty()) return;
    state.ProductKey = ProductKeyOf(state.GUID);
    RegistryWriteString(HKEY_CURRENT_USER, state.ProductKey, "InstallDir", state.InstallDir);
    RegistryWriteString(HKEY_CURRENT_USER, state.ProductKey, "DataDir", state.DataDir);
    // The folder name relative to a Programs folder, as it is read back next time.
    RegistryWriteString(HKEY_CURRENT_USER, state.ProductKey, "StartMenu", state.StartMenuName);
    RegistryWriteString(HKEY_CURRENT_USER, state.ProductKey, "DesktopIcon", desktopIconTicked ? "1" : "0");
}
