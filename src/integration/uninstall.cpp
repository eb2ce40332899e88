#include "integration/uninstall.h"

#include <windows.h>

#include "base/registry.h"
#include "integration/shortcuts.h"
#include "paths/path_variables.h"
#include "base/text_ops.h"

namespace {

// A group with "Number" and the items under `prefix` followed by their position from 1.
void WriteNumberedList(SettingsFile& data, const char* group, const char* prefix, const Vec<Str>& items) {
    SettingsGroup(data, group);
    SettingsWriteNumber(data, "Number", (int32_t)items.size());
    for (uint32_t i = 0; i < items.size(); ++i) {
        char key[24];
        wsprintfA(key, "%s%u", prefix, i + 1);
        SettingsWriteString(data, key, items[i]);
    }
}

}  // namespace

const UninstallText kUninstallTexts[kUninstallTextCount] = {
    {"Titel", Text::Uninstaller_Titel},      {"Msg", Text::Uninstaller_Msg},
    {"Version", Text::Uninstaller_Version},  {"UninstInfo", Text::Uninstaller_UninstInfo},
    {"DelAll", Text::Uninstaller_DelAll},    {"Error", Text::Uninstaller_Error},
    {"Mutex", Text::Requester_RQ4_Msg},      {"Status", Text::Uninstaller_Status},
    {"Logon", Text::LoginAdmin_Window},      {"User", Text::LoginAdmin_User},
    {"Password", Text::LoginAdmin_Password}, {"RQ_Titel", Text::Requester_RQ7_Titel},
    {"RQ_Msg", Text::Requester_RQ7_Msg},     {"OK", Text::Uninstaller_OK},
    {"Cancel", Text::Uninstaller_Cancel},    {"Ready", Text::Uninstaller_Ready},
    {"Login", Text::Buttons_Login},
};

void RegisterUninstall(const SetupState& state, const Str& keyName, const Str& displayName, const Str& publisher,
                       const Str& address, const Str& contact, const Str& displayIcon, const Str& uninstallCommand) {
    Str key = kUninstallKey + (state.GUID.empty() ? keyName : state.GUID);
    // Deployment tools run the quiet command as it stands, so its path is quoted.
    Str quietCommand = "\"" + uninstallCommand + "\" /Q";
    struct {
        const char* name;
        const Str& data;
    } const values[] = {
        {"DisplayName", displayName}, {"DisplayIcon", displayIcon}, {"Publisher", publisher},
        {"URLInfoAbout", address},    {"HelpLink", address},        {"Contact", contact},
        {"UninstallString", uninstallCommand}, {"QuietUninstallString", quietCommand},
    };
    for (const auto& value : values) RegistryWriteString(HKEY_LOCAL_MACHINE, key, value.name, value.data);
}

void WriteUninstallData(SetupState& state) {
    SettingsFile& data = state.settings;
    SettingsOpen(data, state.InstallDir + "uninstall.dat");

    SettingsGroup(data, "Settings");
    SettingsWriteString(data, "ProgDir", state.InstallDir);
    SettingsWriteString(data, "DataDir", WithTrailingBackslash(state.DataDir));
    SettingsWriteString(data, "ProgExe", state.ProgExe);
    SettingsWriteString(data, "GUID", state.GUID);
    if (state.ProgLink.empty()) state.ProgLink = UpTo(state.ProgExe, '.');
    SettingsWriteString(data, "ProgLink", state.ProgLink);
    SettingsWriteString(data, "StartMenu", state.StartMenuPath);
    SettingsWriteString(data, "DesktopIcon", state.DesktopLinkPath);
    SettingsWriteNumber(data, "LoginAdmin", state.AdminLogon ? 1 : 0);
    // For the uninstaller's own window and its test whether the product runs.
    SettingsWriteString(data, "Titel", state.Titel);
    SettingsWriteString(data, "Version", state.Version);
    SettingsWriteString(data, "MutexString", state.MutexString);

    SettingsGroup(data, "Language");
    for (const UninstallText& entry : kUninstallTexts) {
        Str value = GetText(state.texts, entry.text);
        // The running-program warning goes over as its two lines, "$Titel" left for the uninstaller.
        if (entry.text == Text::Requester_RQ4_Msg) value += "|" + GetText(state.texts, Text::Requester_RQ4_Msg2);
        SettingsWriteString(data, entry.key, value);
    }

    // The paths under which the links were made, so that the uninstaller finds them again.
    StartMenuLinks links = StartMenuLinkPaths(state);
    SettingsGroup(data, "StartMenu");
    SettingsWriteString(data, "Program", links.program);
    SettingsWriteString(data, "AddExe", links.addExe);
    SettingsWriteString(data, "Help", links.help);
    SettingsWriteString(data, "Homepage", links.homepage);
    SettingsWriteString(data, "IUpdater", links.updater);
    SettingsWriteString(data, "Uninstall", links.uninstaller);

    SettingsGroup(data, "StartProg");
    SettingsWriteString(data, "BeforeUninst", state.Uninst1Prog);
    SettingsWriteString(data, "BeforeParam", state.Uninst1Param);
    SettingsWriteString(data, "AfterUninst", state.Uninst2Prog);
    SettingsWriteString(data, "AfterParam", state.Uninst2Param);

    // Program files that were in use: the new ones take their place when Windows next starts.
    if (!state.RestartFiles.empty()) WriteNumberedList(data, "Restart", "File", state.RestartFiles);
    WriteNumberedList(data, "UserTask", "Task", state.UninstallRecords);
    SettingsClose(data);
}
