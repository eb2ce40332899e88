/*
 * Removes the setup's temporary folder: its plain files first, then the folder itself.
 */
#include "setup/workspace.h"

#include <windows.h>

#include "base/file_system.h"

void RemoveWorkspace(const SetupState& state) {
    Str directory = state.SetupTmpDir;
    // A separator is added so that each listed name can be appended directly.
    if (!directory.EndsWith('\\') && !directory.EndsWith('/')) directory += '\\';
    Vec<DirectoryItem> items;
    ListDirectory(directory, items);
    for (const DirectoryItem& item : items)
        if (!item.isDirectory) DeleteFileA((directory + item.name).c_str());
    RemoveDirectoryA(directory.c_str());
}
