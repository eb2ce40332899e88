// The setup's side of uninstall.dat: written from the run's record, which exists only in the
// Windows programs. The keys are those that uninstall_data.cpp reads back.
#include "setup/uninstall_data.h"

#include "base/text_ops.h"
#include "setup/setup_state.h"

void WriteUninstallData(SettingsFile& data, const SetupState& state, const Str& progLink, const StartMenuLinks& links) {
    const ProductConfig& config = state.config;
    const InstallPaths& paths = state.paths;
    SettingsGroup(data, "Settings");
    SettingsWriteString(data, "ProgDir", paths.InstallDir);
    SettingsWriteString(data, "DataDir", WithTrailingBackslash(paths.DataDir));
    SettingsWriteString(data, "ProgDirCreated", paths.InstallDirCreated);
    SettingsWriteString(data, "DataDirCreated", paths.DataDirCreated);
    SettingsWriteString(data, "ProgExe", config.ProgExe);
    SettingsWriteString(data, "GUID", config.GUID);
    SettingsWriteString(data, "ProgLink", progLink);
    SettingsWriteString(data, "StartMenu", paths.StartMenuPath);
    SettingsWriteString(data, "DesktopIcon", paths.DesktopLinkPath);
    SettingsWriteNumber(data, "LoginAdmin", state.run.AdminLogon ? 1 : 0);
    // Only an installation for the user alone says so: the uninstaller of any other removes it from
    // the machine's places.
    if (state.run.PerUser) SettingsWriteNumber(data, "PerUser", 1);
    // For the uninstaller's own window and its test whether the product runs.
    SettingsWriteString(data, "Titel", config.Titel);
    SettingsWriteString(data, "Version", config.Version);
    SettingsWriteString(data, "MutexString", config.MutexString);

    SettingsGroup(data, "Language");
    for (const UninstallText& entry : kUninstallTexts) {
        Str value = GetText(state.run.texts, entry.text);
        // The running-program warning goes over as its two lines, "$Titel" left for the uninstaller.
        if (entry.text == Text::Requester_RQ4_Msg) value += "|" + GetText(state.run.texts, Text::Requester_RQ4_Msg2);
        SettingsWriteString(data, entry.key, value);
    }

    SettingsGroup(data, "StartMenu");
    SettingsWriteString(data, "Program", links.program);
    SettingsWriteString(data, "AddExe", links.addExe);
    SettingsWriteString(data, "Help", links.help);
    SettingsWriteString(data, "Homepage", links.homepage);
    SettingsWriteString(data, "IUpdater", links.updater);
    SettingsWriteString(data, "Uninstall", links.uninstaller);

    SettingsGroup(data, "StartProg");
    SettingsWriteString(data, "BeforeUninst", config.Uninst1Prog);
    SettingsWriteString(data, "BeforeParam", config.Uninst1Param);
    SettingsWriteString(data, "AfterUninst", config.Uninst2Prog);
    SettingsWriteString(data, "AfterParam", config.Uninst2Param);

    // Program files that were in use: the new ones take their place when Windows next starts.
    if (!state.run.RestartFiles.empty()) SettingsWriteList(data, "Restart", "File", state.run.RestartFiles);
    SettingsWriteList(data, "UserTask", "Task", state.run.UninstallRecords);
}
