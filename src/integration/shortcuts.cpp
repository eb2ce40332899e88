/*
 * Makes the product's start-menu links. CreateStartMenuShortcuts reads from the StartMenue group
 * of setup.ini which entries are wanted, StartMenuLinkPaths names each link file, and
 * CreateShortcut saves each one through the shell's link object. Each link path is noted in the
 * journal before it is written. A link that cannot be saved is handed to JournalStepFailed, and
 * the remaining links are still tried.
 */
#include "integration/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlguid.h>
#include <shlobj.h>

#include "base/journal.h"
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

namespace {

bool SaveShortcut(const Str& target, const Str& linkPath, const Str& workingDirectory, const Str& arguments,
                  int32_t showCommand, const Str& description, uint16_t hotkey, const Str& icon, int32_t iconIndex) {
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
    // The conversion returns 0 when the path and its terminator need more than 1000 UTF-16 units,
    // so too long a path fails before the journal is touched.
    WCHAR widePath[kWideLinkPathCapacity];
    return SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.out())) &&
           MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, widePath, kWideLinkPathCapacity) > 0 &&
           JournalNoteFile(linkPath) && !InjectedFault(FaultKind::Shortcut) && SUCCEEDED(file->Save(widePath, TRUE));
}

}  // namespace

bool CreateShortcut(const Str& target, const Str& linkPath, const Str& workingDirectory, const Str& arguments,
                    int32_t showCommand, const Str& description, uint16_t hotkey, const Str& iconFile,
                    int32_t iconIndex) {
    // kTargetIconMarker takes the icon from the target itself, and an index of -1 becomes 0, the
    // first icon of that file.
    const Str& icon = iconFile == kTargetIconMarker ? target : iconFile;
    if (SaveShortcut(target, linkPath, workingDirectory, arguments, showCommand, description, hotkey, icon,
                     iconIndex == -1 ? 0 : iconIndex))
        return true;
    JournalStepFailed(linkPath);
    return false;
}

StartMenuLinks StartMenuLinkPaths(const SetupState& state, const Str& progLink) {
    const Str& folder = state.paths.StartMenuPath;
    Str addExeName = FileNameOf(state.run.AddExe);
    StartMenuLinks links;
    links.program = folder + progLink + ".lnk";
    // Cuts the extra program's file name at its first dot: my.tool.exe gives my.lnk.
    links.addExe = folder + addExeName.Sub(0, addExeName.Find('.')) + ".lnk";
    // The help, homepage, updater and uninstaller links are named by the run's texts, with their
    // blanks trimmed.
    links.help = folder + TrimBlanks(GetText(state.run.texts, Text::Install_Help)) + ".lnk";
    links.homepage = folder + TrimBlanks(GetText(state.run.texts, Text::Install_Homepage)) + ".lnk";
    links.updater = folder + TrimBlanks(GetText(state.run.texts, Text::StartMenu_IUpdater)) + ".lnk";
    links.uninstaller = folder + TrimBlanks(GetText(state.run.texts, Text::Install_Uninstall)) + ".lnk";
    return links;
}

void CreateStartMenuShortcuts(SetupState& state) {
    SettingsFile ini;
    SettingsOpen(ini, state.paths.SetupIniPath);
    SettingsGroup(ini, "StartMenue");
    Str help = SettingsReadString(ini, "Help", "");
    Str url = SettingsReadString(ini, "URL", "");
    // Read into the run state because StartMenuLinkPaths, called below, names the extra link from
    // it.
    SettingsReadText(ini, "Exe", state.run.AddExe);
    // Only the low byte of the number counts: 1 turns the link on, while 256 reads as 0 and leaves
    // it off.
    bool wantsUpdater = (uint8_t)SettingsReadNumber(ini, "IUpdater", 0) != 0;
    bool wantsUninstaller = (uint8_t)SettingsReadNumber(ini, "Unistall", 0) != 0;
    SettingsClose(ini);

    // A folder that cannot be made is not reported here; each save below then fails and is
    // recorded as a failed step.
    if (!IsDirectory(state.paths.StartMenuPath)) MakePath(state.paths.StartMenuPath);

    const Str& installDir = state.paths.InstallDir;
    StartMenuLinks links = StartMenuLinkPaths(state, state.config.ProgLink);
    if (!state.config.ProgExe.empty())
        CreateStartMenuEntry(installDir + state.config.ProgExe, links.program, installDir, state.config.ProgParameter,
                             kTargetIconMarker);
    if (!state.run.AddExe.empty())
        CreateStartMenuEntry(installDir + state.run.AddExe, links.addExe, installDir + FolderPartOf(state.run.AddExe), "",
                             kTargetIconMarker);
    if (!help.empty()) CreateStartMenuEntry(installDir + help, links.help, installDir, "", kTargetIconMarker);
    // The homepage link points at the URL itself, with no working directory and the URL icon
    // instead of the target's.
    if (!url.empty()) CreateStartMenuEntry(url, links.homepage, "", "", kUrlIcon);
    if (wantsUpdater)
        CreateStartMenuEntry(installDir + "qbIUpdater.exe", links.updater, installDir, "", kTargetIconMarker);
    if (wantsUninstaller)
        CreateStartMenuEntry(installDir + "Uninstall.exe", links.uninstaller, installDir, "", kTargetIconMarker);
}
