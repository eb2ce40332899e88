#include "run/workspace.h"

#include <windows.h>

#include "base/file_system.h"
#include "base/journal.h"

void RemoveWorkspace(const SetupState& state) {
    JournalClose();
    // A program that just ended (its console host, say) may hold the folder as its current
    // directory for a moment: the folder gets a short while to come free, never long.
    for (int attempt = 0; !RemoveFolderTree(state.paths.SetupTmpDir) && attempt < 40; ++attempt) {
        // Gone after all, or a file in use keeps it: no use waiting.
        Vec<DirectoryItem> items;
        if (!ListDirectory(state.paths.SetupTmpDir, items) || !items.empty()) return;
        Sleep(50);
    }
}
