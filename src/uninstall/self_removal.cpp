#include "uninstall/self_removal.h"

#include "base/numbers.h"
#include "base/scoped.h"
#include "base/text_ops.h"
#include "uninstall/removal.h"

namespace {

const DWORD kLongestWaitMs = 60000;

}  // namespace

bool StartRemoverCopy(const Str& ownPath, const Str& createdFolder) {
    char temp[MAX_PATH] = {};
    DWORD length = GetTempPathA(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) return false;
    Str copy = Str(temp) + "qbun" + UnsignedDecimalText(GetCurrentProcessId()) + ".exe";
    if (!CopyFileA(ownPath.c_str(), copy.c_str(), FALSE)) return false;
    // The copy inherits a handle that deletes its file when the last handle to it closes: when the
    // copy has ended.
    SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
    ScopedHandle deleteOnClose(CreateFileA(copy.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited,
                                           OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    // Where that handle cannot be had, the copy goes when Windows next starts.
    if (!deleteOnClose.valid()) MoveFileExA(copy.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    Str command = "\"" + copy + "\" " + kRemoverSwitch + UnsignedDecimalText(GetCurrentProcessId()) + " \"" + ownPath + "\" \"" +
                  createdFolder + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    bool started = CreateProcessA(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, temp, &startup,
                                  &process);
    if (!started) {
        // The handle deletes the copy as it goes; without it the copy goes now.
        if (!deleteOnClose.valid()) DeleteFileA(copy.c_str());
        return false;
    }
    ScopedHandle thread(process.hThread), child(process.hProcess);
    return true;
}

void RemoveEndedUninstaller(DWORD processId, const Str& uninstallerPath, const Str& createdFolder) {
    if (!EqualsIgnoringCase(FileNameOf(uninstallerPath), "uninstall.exe")) return;
    ScopedHandle uninstaller(OpenProcess(SYNCHRONIZE, FALSE, processId));
    if (uninstaller.valid()) WaitForSingleObject(uninstaller.get(), kLongestWaitMs);
    if (!DeleteFileA(uninstallerPath.c_str())) return;
    Str folder = FolderPartOf(uninstallerPath);
    // Only the folder that held the uninstaller and those the setup made for it, each only when
    // nothing else is left in it.
    if (!folder.empty()) RemoveCreatedFolders(folder, createdFolder);
}
