// The uninstaller cannot delete its own file while it runs: a copy in the temporary folder waits for
// it to end, deletes it and its folder when empty, and leaves no file of its own behind.
#pragma once
#include <windows.h>

#include "base/str.h"

// The switch of the copy: "/X:" + the process id of the uninstaller, then the uninstaller's path
// and the topmost folder that the setup created for it ("" for none).
const char kRemoverSwitch[] = "/X:";

// Starts the copy for the running uninstaller at `ownPath`; false when it cannot be started.
bool StartRemoverCopy(const Str& ownPath, const Str& createdFolder);
// The copy's work: waits for process `processId` to end (a minute at most), then deletes
// `uninstallerPath`, which must name an uninstall.exe, and its folder when that is empty, and the
// folders above it up to `createdFolder` while they are empty.
void RemoveEndedUninstaller(DWORD processId, const Str& uninstallerPath, const Str& createdFolder);
