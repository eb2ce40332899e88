#include "paths/path_variables.h"

#include <windows.h>
#include <imagehlp.h>

#include "base/text_ops.h"
#include "paths/special_folders.h"

const PathVariable kPathVariables[kPathVariableCount] = {
    {"%ProgramFiles%", kFolderProgramFiles, nullptr},
    {"%Windows%", kFolderWindows, nullptr},
    {"%System%", kFolderSystem, nullptr},
    {"%CommonFiles%", kFolderCommonFiles, nullptr},
    {"%AppData%", kFolderAppData, nullptr},
    {"%CommonAppData%", kFolderCommonAppData, nullptr},
    {"%StartUp%", kFolderStartup, nullptr},
    {"%QuickLaunch%", kFolderQuickLaunch, nullptr},
    {"%MyDocuments%", kFolderDocuments, nullptr},
    {"%PureBasic%", kFolderPureBasic, nullptr},
    {"%Fonts%", kFolderFonts, nullptr},
    {"%Emergency%", kFolderEmergence, nullptr},
    {"%Aurora%", kFolderAurora, nullptr},
    {"%ProgSource%", 0, &SetupState::InstallDir},
    {"%DataSource%", 0, &SetupState::DataDir},
};

bool StartsWithDrive(const Str& path) { return path.size() >= 3 && path[1] == ':' && path[2] == '\\'; }

bool IsAbsolutePath(const Str& path) { return StartsWithDrive(path) || path.StartsWith("\\\\"); }

Str ExpandPathWith(const SetupState& state, const Str& path, int32_t mode, FolderLookup lookup) {
    if (IsAbsolutePath(path)) return path;
    if ((mode == kRelativeToProgramFiles || mode == kRelativeToAppData) && CountOf(path, '%') < 2) {
        int32_t base = mode == kRelativeToProgramFiles ? kFolderProgramFiles : kFolderAppData;
        return WithTrailingBackslash(lookup(base) + path);
    }
    Str expanded = path;
    for (const PathVariable& variable : kPathVariables) {
        Str value = variable.stateDir ? WithTrailingBackslash(state.*variable.stateDir) : lookup(variable.folderId);
        expanded = ReplaceAll(expanded, variable.name, value);
    }
    return expanded;
}

Str ExpandPath(const SetupState& state, const Str& path, int32_t mode) {
    return ExpandPathWith(state, path, mode, GetSpecialFolder);
}

Str WithTrailingBackslash(const Str& path) { return path.EndsWith('\\') ? path : path + "\\"; }

bool MakePath(const Str& path) {
    // Without the trailing backslash the last directory of the path would not be created. The
    // system call copies the path into a buffer of MAX_PATH characters: a longer one is refused here.
    Str directory = WithTrailingBackslash(path);
    if (directory.size() >= MAX_PATH) return false;
    return MakeSureDirectoryPathExists(directory.c_str()) != FALSE;
}
