/*
 * Expands configured paths. An absolute path passes through unchanged, and a plain relative path
 * in a relative mode gets a base folder in front. Any other path has each placeholder replaced in
 * table order, by a special folder or by the installation or data directory.
 */
#include "paths/path_variables.h"

#include <windows.h>

#include "base/file_system.h"
#include "base/text_ops.h"
#include "paths/special_folders.h"

const PathVariable kPathVariables[kPathVariableCount] = {
    {"%ProgramFiles%", kFolderProgramFiles, kFromSpecialFolder},
    {"%Windows%", kFolderWindows, kFromSpecialFolder},
    {"%System%", kFolderSystem, kFromSpecialFolder},
    {"%CommonFiles%", kFolderCommonFiles, kFromSpecialFolder},
    {"%AppData%", kFolderAppData, kFromSpecialFolder},
    {"%CommonAppData%", kFolderCommonAppData, kFromSpecialFolder},
    {"%StartUp%", kFolderStartup, kFromSpecialFolder},
    {"%QuickLaunch%", kFolderQuickLaunch, kFromSpecialFolder},
    {"%MyDocuments%", kFolderDocuments, kFromSpecialFolder},
    {"%PureBasic%", kFolderPureBasic, kFromSpecialFolder},
    {"%Fonts%", kFolderFonts, kFromSpecialFolder},
    {"%Emergency%", kFolderEmergence, kFromSpecialFolder},
    {"%Aurora%", kFolderAurora, kFromSpecialFolder},
    {"%ProgSource%", 0, kFromInstallDir},
    {"%DataSource%", 0, kFromDataDir},
};

bool StartsWithDrive(const Str& path) { return path.size() >= 3 && path[1] == ':' && path[2] == '\\'; }

bool IsAbsolutePath(const Str& path) { return StartsWithDrive(path) || path.StartsWith("\\\\"); }

Str ExpandPathWith(const Str& path, int32_t mode, const Str& installDir, const Str& dataDir, FolderLookup lookup) {
    if (IsAbsolutePath(path)) return path;
    // Mode 3 puts the user's programs folder in place of Program Files, both as the base folder
    // and as the value of %ProgramFiles%.
    const int32_t programs = mode == kRelativeToUserPrograms ? kFolderUserPrograms : kFolderProgramFiles;
    // E.g. mode 1 with "Acme\Tool" gives the Program Files folder followed by "Acme\Tool\";
    // "%AppData%x" has two "%" and goes through replacement instead.
    if (mode >= kRelativeToProgramFiles && mode <= kRelativeToUserPrograms && CountOf(path, '%') < 2)
        return WithTrailingBackslash(lookup(mode == kRelativeToAppData ? kFolderAppData : programs) + path);
    Str expanded = path;
    for (const PathVariable& variable : kPathVariables) {
        // Every variable's value is looked up, whether or not the path contains its name.
        Str value = variable.source == kFromInstallDir ? WithTrailingBackslash(installDir)
                    : variable.source == kFromDataDir  ? WithTrailingBackslash(dataDir)
                    : variable.folderId == kFolderProgramFiles ? lookup(programs)
                                                       : lookup(variable.folderId);
        expanded = ReplaceAll(expanded, variable.name, value);
    }
    return expanded;
}

Str ExpandPath(const Str& path, int32_t mode, const Str& installDir, const Str& dataDir) {
    return ExpandPathWith(path, mode, installDir, dataDir, GetSpecialFolder);
}

Str WithTrailingBackslash(const Str& path) { return path.EndsWith('\\') ? path : path + "\\"; }

bool MakePath(const Str& path) {
    // Without the trailing backslash the last directory of the path would not be created.
    Str directory = WithTrailingBackslash(path);
    if (directory.size() >= MAX_PATH) return false;
    CreateDirectoriesAlong(directory);
    // True only when the directory exists afterwards, whatever the creation along the way
    // achieved.
    return IsDirectory(directory);
}
