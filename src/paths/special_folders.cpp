#include "paths/special_folders.h"
#include "base/scoped.h"
#include "base/registry.h"

#include <windows.h>
#include <shlobj.h>

namespace {

const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kPureBasicCommandKey[] = "Software\\Classes\\PureBasic.exe\\shell\\open\\command";
const char kPureBasicApplicationKey[] = "Applications\\PureBasic.exe\\shell\\open\\command";

// Buffer sizes in bytes, terminating zero included: a longer value counts as missing.
const DWORD kFolderValueBytes = 255;
const DWORD kCommandLineBytes = 522;

Str CurrentVersionValue(const char* name) {
    return RegistryReadString(HKEY_LOCAL_MACHINE, kCurrentVersionKey, name, kFolderValueBytes);
}

Str ShellFolder(int32_t id) {
    ScopedItemList items;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, id, items.out())) || !items.get()) return Str();
    char path[MAX_PATH] = {};
    return SHGetPathFromIDListA(items.get(), path) ? Str(path) : Str();
}

Str SystemCallFolder(UINT(WINAPI* call)(LPSTR, UINT)) {
    char path[MAX_PATH] = {};
    UINT length = call(path, MAX_PATH);
    // A length of MAX_PATH or more is the size the call would have needed: nothing was written.
    return length > 0 && length < MAX_PATH ? Str(path, length) : Str();
}

// Aurora and Emergence BASIC record their binaries folder (…\bin) as "BIN"; the installation
// directory is the folder above it, or else a fixed folder below Program Files.
Str ProductFolder(const char* pathsKey, const char* defaultFolderName) {
    Str bin = RegistryReadString(HKEY_CURRENT_USER, pathsKey, "BIN", kFolderValueBytes);
    if (!bin.empty()) return bin.size() < 3 ? Str() : bin.Sub(0, bin.size() - 3);
    // Without Program Files the default would be a path on the current drive's root.
    Str programFiles = CurrentVersionValue("ProgramFilesDir");
    return programFiles.empty() ? Str() : programFiles + defaultFolderName;
}

Str QuickLaunchFolder() {
    Str appData = GetSpecialFolder(kFolderAppData);
    return appData.empty() ? Str() : appData + "Microsoft\\Internet Explorer\\Quick Launch\\";
}

Str LocalProgramsFolder() {
    Str localAppData = ShellFolder(CSIDL_LOCAL_APPDATA);
    return localAppData.empty() ? Str() : localAppData + "\\Programs";
}

Str RegisteredDirectory(HKEY root, const char* key) {
    return DirectoryOfCommandLine(RegistryReadString(root, key, nullptr, kCommandLineBytes));
}

}  // namespace

Str GetSpecialFolder(int32_t id) {
    Str folder;
    switch (id) {
    case kFolderCommonFiles: folder = CurrentVersionValue("CommonFilesDir"); break;
    case kFolderProgramFiles: folder = CurrentVersionValue("ProgramFilesDir"); break;
    case kFolderSystem: folder = SystemCallFolder(GetSystemDirectoryA); break;
    case kFolderWindows: folder = SystemCallFolder(GetWindowsDirectoryA); break;
    case kFolderQuickLaunch: folder = QuickLaunchFolder(); break;
    case kFolderUserPrograms: folder = LocalProgramsFolder(); break;
    case kFolderPureBasic: folder = FindPureBasicFolder(); break;
    case kFolderAurora: folder = ProductFolder("Software\\IonicWind\\Aurora\\PATHS", "\\Aurora\\"); break;
    case kFolderEmergence:
        folder = ProductFolder("Software\\IonicWind\\Emergence BASIC\\PATHS", "\\EBDev\\");
        break;
    default: folder = ShellFolder(id); break;
    }
    if (!folder.empty() && !folder.EndsWith('\\')) folder += '\\';
    return folder;
}

Str FindPureBasicFolder() {
    // Asked of the platform rather than of the build number, whose low byte is 0 on some NT builds
    // (10240) as on the Windows 95 family.
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        Str folder = RegisteredDirectory(HKEY_CLASSES_ROOT, kPureBasicApplicationKey);
        if (folder.empty()) folder = RegisteredDirectory(HKEY_CURRENT_USER, kPureBasicCommandKey);
        return folder;
    }
    return RegisteredDirectory(HKEY_LOCAL_MACHINE, kPureBasicCommandKey);
}

Str DirectoryOfCommandLine(const Str& commandLine) {
    // Whatever follows the file placeholder is an argument, not part of the program's path.
    uint32_t end = commandLine.Find("%1");
    end = end == Str::npos ? commandLine.size() : end + 1;
    while (end > 0 && commandLine[end - 1] != '\\' && commandLine[end - 1] != '/') --end;
    if (end == 0) return Str();
    uint32_t start = commandLine[0] == '"' ? 1 : 0;
    return commandLine.Sub(start, end - start);
}
