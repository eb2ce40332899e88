#include "run/workspace.h"

#include <windows.h>

#include "base/file_system.h"

void RemoveWorkspace(const SetupState& state) {
    Str directory = state.paths.SetupTmpDir;
    if (!directory.EndsWith('\\') && !directory.EndsWith('/')) directory += '\\';
    Vec<DirectoryItem> items;
    ListDirectory(directory, items);
    for (const DirectoryItem& item : items)
        if (!item.isDirectory) DeleteFileA((directory + item.name).c_str());
    // A program that just ended (its console host, say) may hold the folder as its current
    // directory for a moment: an empty folder gets a short while to come free, never long.
    for (int attempt = 0; !RemoveDirectoryA(directory.c_str()) && attempt < 40; ++attempt) {
        items.clear();
        if (!ListDirectory(directory, items) || !items.empty()) return;
        Sleep(50);
    }
}
