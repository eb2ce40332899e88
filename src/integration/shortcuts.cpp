#include "integration/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shlobj.h>

#include "base/scoped.h"
#include "paths/path_variables.h"
#include "base/file_system.h"
#include "base/settings_file.h"
#include "texts/text_table.h"
#include "base/text_ops.h"

namespace {

// Longest link path, in UTF-16 units with the terminator, that can be saved.
const int kWideLinkPathCapacity = 1000;

// A start-menu entry: normal window, no description, no hotkey.
void CreateStartMenuEntry(const Str& target, const Str& linkPath, const Str& workingDirectory, const Str& arguments,
                          const Str& iconFile) {
    CreateShortcut(target, linkPath, workingDirectory, arguments, SW_SHOWNORMAL, "", 0, iconFile, 0);
}

}  // namespace

bool CreateShortcut(const Str& target, const Str& linkPath, const Str& workingDirectory, const Str& arguments,
                    int32_t showCommand, const Str& description, uint16_t hotkey, const Str& iconFile,
                    int32_t iconIndex) {
    const Str& icon = iconFile == kTargetIconMarker ? target : iconFile;
    if (iconIndex == -1) iconIndex = 0;

    ScopedComInit com;
    ScopedCom<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out())))
        return false;
    link->SetPath(target.c_str());
    link->SetArguments(arguments.c_str());
    link->SetWorkingDirectory(workingDirectory.c_str());
    link->SetDescription(description.c_str());
    link->SetShowCmd(showCommand);
    link->SetHotkey(hotkey);
    link->SetIconLocation(icon.c_str(), iconIndex);
    ScopedCom<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return false;
    WCHAR widePath[kWideLinkPathCapacity];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, kWideLinkPathCapacity) > 0)
        file->Save(widePath, TRUE);
    return true;
}

StartMenuLinks StartMenuLinkPaths(const SetupState& state) {
    const Str& folder = state.StartMenuPath;
    Str addExeName = FileNameOf(state.AddExe);
    StartMenuLinks links;
    links.program = folder + state.ProgLink + ".lnk";
    links.addExe = folder + addExeName.Sub(0, addExeName.Find('.')) + ".lnk";
    links.help = folder + TrimBlanks(GetText(state.texts, Text::Install_Help)) + ".lnk";
    links.homepage = folder + TrimBlanks(GetText(state.texts, Text::Install_Homepage)) + ".lnk";
    links.updater = folder + TrimBlanks(GetText(state.texts, Text::StartMenu_IUpdater)) + ".lnk";
    links.uninstaller = folder + TrimBlanks(GetText(state.texts, Text::Install_Uninstall)) + ".lnk";
    return links;
}

void CreateStartMenuShortcuts(SetupState& state) {
    SettingsOpen(state.settings, state.SetupIniPath);
    SettingsGroup(state.settings, "StartMenue");
    Str help = SettingsReadString(state.settings, "Help", "");
    Str url = SettingsReadString(state.settings, "URL", "");
    state.AddExe = SettingsReadString(state.settings, "Exe", "");
    bool wantsUpdater = (uint8_t)SettingsReadNumber(state.settings, "IUpdater", 0) != 0;
    bool wantsUninstaller = (uint8_t)SettingsReadNumber(state.settings, "Unistall", 0) != 0;
    SettingsClose(state.settings);

    if (!IsDirectory(state.StartMenuPath)) MakePath(state.StartMenuPath);

    const Str& installDir = state.InstallDir;
    StartMenuLinks links = StartMenuLinkPaths(state);
    if (!state.ProgExe.empty())
        CreateStartMenuEntry(installDir + state.ProgExe, links.program, installDir, state.ProgParameter,
                             kTargetIconMarker);
    if (!state.AddExe.empty())
        CreateStartMenuEntry(installDir + state.AddExe, links.addExe, installDir + FolderPartOf(state.AddExe), "",
                             kTargetIconMarker);
    if (!help.empty()) CreateStartMenuEntry(installDir + help, links.help, installDir, "", kTargetIconMarker);
    if (!url.empty()) CreateStartMenuEntry(url, links.homepage, "", "", kUrlIcon);
    if (wantsUpdater)
        CreateStartMenuEntry(installDir + "qbIUpdater.exe", links.updater, installDir, "", kTargetIconMarker);
    if (wantsUninstaller)
        CreateStartMenuEntry(installDir + "Uninstall.exe", links.uninstaller, installDir, "", kTargetIconMarker);
}
