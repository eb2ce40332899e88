#include "uninstall/removal.h"

#include <windows.h>
#include <shlobj.h>

#include <initializer_list>

#include "base/file_system.h"
#include "base/numbers.h"
#include "base/registry.h"
#include "base/run_log.h"
#include "base/scoped.h"
#include "base/settings_file.h"
#include "base/text_ops.h"
#include "base/vec.h"
#include "paths/install_dir.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/programs.h"
#include "setup/uninstall_data.h"

namespace {

const char kUninstallerName[] = "uninstall.exe";

// The folders that a kind of entry may be removed from; "" where a folder is unknown.
struct Roots {
    Str folders[5];
};

struct Removal {
    explicit Removal(Uninstallation& product)
        : product(product), progDir(product.progDir), dataDir(product.dataDir) {}
    Uninstallation& product;
    const Str& progDir;
    const Str& dataDir;
    Roots linkRoots;
    // Files that stay for now: uninstall.dat, the running uninstaller, the program run at the end.
    Vec<Str> keptFiles;
    bool restartNeeded = false;
    bool failed = false;
    bool refused = false;
};

void Told(const Removal& removal, const Str& item) {
    RunLog("Removed", item);
    if (removal.product.onStep) removal.product.onStep(removal.product.context, item);
}

bool IsKept(const Removal& removal, const Str& file) {
    for (const Str& kept : removal.keptFiles)
        if (EqualsIgnoringCase(file, kept.c_str())) return true;
    return false;
}

// True where the text could name something outside the folder it is taken in: a stream colon, a
// character Windows does not allow, or a component "." or "..".
bool HasUnsafePart(const Str& path) {
    if (HasForbiddenCharacter(path)) return true;
    for (uint32_t i = 0; i < path.size(); ++i) {
        bool componentStart = i == 0 || path[i - 1] == '\\';
        if (componentStart && path[i] == '.') {
            uint32_t end = path.Find('\\', i);
            uint32_t length = (end == Str::npos ? path.size() : end) - i;
            if (length == 1 || (length == 2 && path[i + 1] == '.')) return true;
        }
    }
    return false;
}

bool IsBelowFolder(const Str& full, const Str& folder) {
    return !folder.empty() && full.size() > folder.size() &&
           EqualsIgnoringCase(full.Sub(0, folder.size()), folder.c_str());
}

Str FullPathOfFile(const Str& path) {
    Str full = FullPath(path);
    if (!full.empty()) full.Resize(full.size() - 1);
    return full;
}

// The root that `full` lies strictly below; "" for none.
Str TopFolderOf(const Str& full, const Roots& roots) {
    for (const Str& root : roots.folders)
        if (IsBelowFolder(full, root)) return root;
    return Str();
}

// The absolute path of a file, resolved, when it lies strictly below one of the roots; "" otherwise.
Str FileBelow(const Str& path, const Roots& roots) {
    if (!StartsWithDrive(path) || HasUnsafePart(path)) return Str();
    Str full = FullPathOfFile(path);
    return TopFolderOf(full, roots).empty() ? Str() : full;
}

Str ResolvedFolder(const Str& folder) { return folder.empty() ? Str() : FullPath(folder); }

// Deletes a file; one in use goes when Windows next starts. A missing file is gone already.
void RemoveFile(Removal& removal, const Str& path) {
    const PathKind kind = KindOf(path);
    if (kind == PathKind::None) return;
    if (kind == PathKind::Directory) {
        removal.refused = true;
        return;
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(path.c_str())) {
        Told(removal, path);
        return;
    }
    DWORD error = GetLastError();
    bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
    if (inUse && MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        removal.restartNeeded = true;
        Told(removal, path);
    } else {
        removal.failed = true;
    }
}

// Removes `folder` and then its parents while they are empty, up to `top`, which stays.
void RemoveEmptyFolders(Str folder, const Str& top) {
    while (IsBelowFolder(folder, top) && RemoveDirectoryA(folder.c_str())) {
        folder.Resize(folder.size() - 1);
        folder = FolderPartOf(folder);
    }
}

// A shortcut of the product: a .lnk file on a desktop or in a Programs folder. The folders that held
// it go when they are empty, up to the desktop or Programs folder.
void RemoveLink(Removal& removal, const Str& path) {
    if (path.empty()) return;
    Str full = FileBelow(path, removal.linkRoots);
    if (full.empty() || !EndsWithIgnoringCase(full, ".lnk")) {
        removal.refused = true;
        return;
    }
    RemoveFile(removal, full);
    RemoveEmptyFolders(FolderPartOf(full), TopFolderOf(full, removal.linkRoots));
}

// The key when it holds neither values nor subkeys.
bool DeleteKeyIfEmpty(HKEY root, const Str& keyPath) {
    DWORD subkeys = 0, values = 0;
    {
        ScopedKey key;
        if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) return false;
        if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            return false;
    }
    return subkeys == 0 && values == 0 && RegDeleteKeyA(root, keyPath.c_str()) == ERROR_SUCCESS;
}

// Deletes one value (an empty name: the default value), then the key and up to `levels` - 1 of its
// parents, each only while it is empty. False when the value is there and stays.
bool RemoveValue(HKEY root, Str keyPath, const char* valueName, uint32_t levels) {
    {
        ScopedKey key;
        if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) return true;
        LONG result = RegDeleteValueA(key.get(), valueName);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return false;
    }
    for (uint32_t level = 0; level < levels && DeleteKeyIfEmpty(root, keyPath); ++level) {
        uint32_t cut = keyPath.FindLast('\\');
        if (cut == Str::npos) break;
        keyPath.Resize(cut);
    }
    return true;
}

bool DefaultValueIs(HKEY root, const Str& keyPath, const Str& expected) {
    Str value = RegistryReadString(root, keyPath, nullptr, MAX_PATH + 16);
    return !value.empty() && EqualsIgnoringCase(value, expected.c_str());
}

bool DefaultValueStartsWith(HKEY root, const Str& keyPath, const Str& start) {
    Str value = RegistryReadString(root, keyPath, nullptr, MAX_PATH + 16);
    return value.size() >= start.size() && EqualsIgnoringCase(value.Sub(0, start.size()), start.c_str());
}

bool IsPlainName(const Str& name) { return !name.empty() && name.Find('\\') == Str::npos && !HasUnsafePart(name); }

// Type 6: the recorded value under one of the predefined roots, and its key when it is then empty.
void UndoRegistryValue(Removal& removal, const TaskRecord& record) {
    uint32_t rootNumber = record.rootKey;
    const Str& keyPath = record.keyPath;
    bool predefined = rootNumber >= 0x80000000u && rootNumber <= 0x80000003u;
    if (!predefined || keyPath.empty() || keyPath[0] == '\\') {
        removal.refused = true;
        return;
    }
    HKEY root = (HKEY)(ULONG_PTR)(LONG)rootNumber;
    if (!RemoveValue(root, keyPath, record.valueName.c_str(), 1)) removal.failed = true;
}

// Type 10: the entries of either association layout, only while they still start the product's
// program; the extension's own keys only while they still name that program's file type.
void UndoAssociation(Removal& removal, const TaskRecord& record) {
    const Str& extension = record.extension;
    const Str& program = record.programName;
    if (!IsPlainName(extension) || !IsPlainName(program)) {
        removal.refused = true;
        return;
    }
    const ClassesKey classes = ClassesFor(removal.product.perUser);
    const HKEY root = classes.root;
    const Str fileType = extension + "_auto_file";
    const Str dotKey = classes.prefix + ("." + extension), fileTypeKey = classes.prefix + fileType;
    const Str programKey = classes.prefix + program;
    bool ok = true;
    Str application = classes.prefix + ("Applications\\" + program);
    if (DefaultValueStartsWith(root, application + "\\shell\\open\\command", "\"" + removal.progDir)) {
        ok &= RemoveValue(root, application + "\\shell\\open\\command", "", 4);
        if (DefaultValueIs(root, dotKey, fileType)) {
            ok &= RemoveValue(root, fileTypeKey + "\\shell\\open\\command", "", 3);
            ok &= RemoveValue(root, fileTypeKey + "\\DefaultIcon", "", 1);
            ok &= RemoveValue(root, fileTypeKey, "", 1);
            ok &= RemoveValue(root, dotKey, "", 1);
        }
        Str choice = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\." + extension;
        if (RegistryReadString(HKEY_CURRENT_USER, choice, "Application") == program)
            ok &= RemoveValue(HKEY_CURRENT_USER, choice, "Application", 1);
    }
    if (DefaultValueStartsWith(root, programKey + "\\Shell\\Open\\Command", removal.progDir)) {
        ok &= RemoveValue(root, programKey + "\\Shell\\Open\\Command", "", 3);
        ok &= RemoveValue(root, programKey + "\\DefaultIcon", "", 1);
        ok &= RemoveValue(root, programKey, "", 1);
        if (DefaultValueIs(root, dotKey, program)) ok &= RemoveValue(root, dotKey, "", 1);
    }
    if (!ok) removal.failed = true;
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

// Type 9: the component is unregistered with the system's own regsvr32, whatever program the record
// names for it. The record does not tell a registered component from a program that was run once,
// so regsvr32's verdict is not a failure of the removal.
void UndoRegisteredFile(Removal& removal, const TaskRecord& record) {
    Roots roots = {{removal.progDir, removal.dataDir, ResolvedFolder(GetSpecialFolder(kFolderCommonFiles)),
                    ResolvedFolder(GetSpecialFolder(kFolderSystem))}};
    Str target = FileBelow(record.path, roots);
    if (target.empty()) {
        removal.refused = true;
        return;
    }
    if (!IsFile(target)) return;
    Str system = GetSpecialFolder(kFolderSystem);
    if (!StartProgram(system + "regsvr32.exe", "/u /s \"" + target + "\"", FolderPartOf(target), WaitForEnd, nullptr))
        removal.failed = true;
}

void UndoRecord(Removal& removal, const TaskRecord& record) {
    switch (record.type) {
        case kDesktopShortcut:
        case kStartMenuShortcut:
        case kDesktopWebShortcut:
        case kStartMenuWebShortcut:
        case kStartupShortcut:
            RemoveLink(removal, record.path);
            break;
        case kCopyFile: {
            // Copies go to the product's folders or to the shared places that products use; a
            // record anywhere else is not believed.
            Roots roots = {{removal.progDir, removal.dataDir, ResolvedFolder(GetSpecialFolder(kFolderCommonFiles)),
                            ResolvedFolder(GetSpecialFolder(kFolderAppData)),
                            ResolvedFolder(GetSpecialFolder(kFolderCommonAppData))}};
            Str file = FileBelow(record.path, roots);
            if (file.empty()) {
                removal.refused = true;
                break;
            }
            RemoveFile(removal, file);
            // The copy made the folders that it needed.
            RemoveEmptyFolders(FolderPartOf(file), TopFolderOf(file, roots));
            break;
        }
        case kRegistryValue:
            UndoRegistryValue(removal, record);
            break;
        case kRegisterOrRun:
            UndoRegisteredFile(removal, record);
            break;
        case kAssociation:
            UndoAssociation(removal, record);
            break;
        default:  // the setup records no other type; nothing of it is believed
            removal.refused = true;
            break;
    }
}

void UndoUserTasks(Removal& removal, SettingsFile& data) {
    Vec<TaskRecord> records;
    ReadTaskRecords(data, records);
    for (uint32_t i = records.size(); i > 0; --i) UndoRecord(removal, records[i - 1]);
}

void RemoveStartMenu(Removal& removal, SettingsFile& data, const Str& startMenu) {
    StartMenuLinks links = ReadStartMenuLinks(data);
    for (const Str* link : {&links.program, &links.addExe, &links.help, &links.homepage, &links.updater,
                            &links.uninstaller}) {
        // The setup writes every entry, made or not; one that is not there is nothing to remove.
        if (!link->empty() && IsFile(*link)) RemoveLink(removal, *link);
    }
    if (startMenu.empty()) return;
    Str folder = FileBelow(startMenu, removal.linkRoots);
    if (folder.empty())
        removal.refused = true;
    else
        RemoveEmptyFolders(WithTrailingBackslash(folder), TopFolderOf(folder, removal.linkRoots));
}

// A file-list entry: a path relative to `folder` (ProgDir or DataDir) that stays below it.
Str ListedFileOf(const Str& folder, const Str& entry) {
    Roots roots = {{folder}};
    return FileBelow(folder + entry, roots);
}

Str ProgramFileOf(const Removal& removal, const Str& entry) { return ListedFileOf(removal.progDir, entry); }

void AddFolder(Vec<Str>& folders, const Str& folder) {
    for (const Str& known : folders)
        if (known == folder) return;
    folders.Push(folder);
}

// The files of a list ("Files" below ProgDir, "DataFiles" below DataDir), then their folders and
// those of the folder list when empty; the kept files go later, whether or not the list names them.
void RemoveListedFiles(Removal& removal, SettingsFile& data, Listed which, const Str& root) {
    Vec<Str> files, folders, listed;
    ReadProgramFiles(data, files, which);
    ReadProgramFolders(data, listed, which);
    // A data list without a data directory names nothing the setup wrote.
    if (root.empty()) {
        removal.refused |= !files.empty() || !listed.empty();
        return;
    }
    for (const Str& entry : files) {
        Str file = ListedFileOf(root, entry);
        if (file.empty()) {
            removal.refused = true;
            continue;
        }
        if (IsKept(removal, file)) continue;
        RemoveFile(removal, file);
        for (Str folder = FolderPartOf(file); IsBelowFolder(folder, root);
             folder = FolderPartOf(folder.Sub(0, folder.size() - 1)))
            AddFolder(folders, folder);
    }
    for (Str& entry : listed) {
        if (entry.EndsWith('\\')) entry.Resize(entry.size() - 1);
        Str folder = ListedFileOf(root, entry);
        if (folder.empty())
            removal.refused = true;
        else
            AddFolder(folders, folder + "\\");
    }
    // Deepest first: a folder's path is longer than its parent's.
    for (uint32_t i = 0; i < folders.size(); ++i) {
        uint32_t deepest = i;
        for (uint32_t j = i + 1; j < folders.size(); ++j)
            if (folders[j].size() > folders[deepest].size()) deepest = j;
        Str folder = static_cast<Str&&>(folders[deepest]);
        folders[deepest] = static_cast<Str&&>(folders[i]);
        // A folder that still holds files keeps them: the user's, or one that goes at the restart.
        if (RemoveDirectoryA(folder.c_str())) Told(removal, folder);
    }
}

// Program files that were in use at the installation wait beside their targets for the restart;
// the waiting copy goes with the product.
void RemovePendingReplacements(Removal& removal, SettingsFile& data) {
    Vec<Str> targets;
    if (!ReadRestartFiles(data, targets)) return;
    Roots roots = {{removal.progDir, removal.dataDir}};
    for (const Str& target : targets) {
        if (target.empty()) continue;
        Str file = FileBelow(target + ".qbnew", roots);
        if (file.empty())
            removal.refused = true;
        else
            RemoveFile(removal, file);
    }
}

// The entry in the list of installed programs, only while it still belongs to this installation.
void RemoveUninstallEntry(Removal& removal, const Str& guid, const Str& progLink) {
    Str name = guid.empty() ? progLink : guid;
    if (name.empty()) return;
    if (!IsPlainName(name)) {
        removal.refused = true;
        return;
    }
    Str key = kUninstallKey + name;
    const HKEY root = UninstallRoot(removal.product.perUser);
    Str command = RegistryReadString(root, key, "UninstallString", MAX_PATH + 16);
    if (command.empty()) return;
    if (!EqualsIgnoringCase(command, (removal.progDir + kUninstallerName).c_str())) {
        removal.refused = true;
        return;
    }
    if (RegDeleteKeyA(root, key.c_str()) != ERROR_SUCCESS)
        removal.failed = true;
    else
        Told(removal, (removal.product.perUser ? "HKEY_CURRENT_USER\\" : "HKEY_LOCAL_MACHINE\\") + key);
}

// With DelAll: everything below `folder` but the kept files. A link to elsewhere goes as a link;
// what it points at is never entered.
void RemoveEverythingBelow(Removal& removal, const Str& folder) {
    Vec<DirectoryItem> items;
    if (!ListDirectory(folder, items)) return;
    for (const DirectoryItem& item : items) {
        Str path = folder + item.name;
        if (!item.isDirectory) {
            if (!IsKept(removal, path)) RemoveFile(removal, path);
            continue;
        }
        if (!item.isLink) RemoveEverythingBelow(removal, path + "\\");
        // A folder that still holds a kept file, or one that goes at the restart, stays.
        if (RemoveDirectoryA(path.c_str())) Told(removal, path + "\\");
    }
}

// A program of the product that the uninstaller runs: a file below ProgDir, named relative to it.
// "" for none; a name that leads elsewhere is refused, so that uninstall.dat cannot start anything
// but the product's own programs.
Str ProductProgram(Removal& removal, const Str& name) {
    if (name.empty()) return Str();
    Str program = ProgramFileOf(removal, name);
    if (program.empty()) removal.refused = true;
    return program;
}

void RunProductProgram(const Removal& removal, const Str& program, const Str& parameters) {
    // A program that is gone or does not start has nothing to do; the removal goes on.
    if (!program.empty() && IsFile(program))
        StartProgram(program, parameters, removal.progDir, WaitForEnd, nullptr);
}

// A folder that the setup created for `directory`: none, the directory itself, or a folder above
// it that may be removed as the directory may.
bool IsCreatedAbove(const Str& created, const Str& directory) {
    return created.empty() || (!directory.empty() && (EqualsIgnoringCase(created, directory.c_str()) ||
                                                      (IsBelowFolder(directory, created) && IsRemovableProductDir(created))));
}

}  // namespace

void RemoveCreatedFolders(Str folder, const Str& created) {
    if (!RemoveDirectoryA(folder.c_str())) return;
    if (created.empty() || !IsBelowFolder(folder, created)) return;
    // Up to `created` itself: its parent was there before the setup ran.
    RemoveEmptyFolders(FolderPartOf(folder.Sub(0, folder.size() - 1)), FolderPartOf(created.Sub(0, created.size() - 1)));
}

UninstallExit OpenUninstallation(Uninstallation& product, const Str& dataPath, const Str& keptFile) {
    SettingsFile& data = product.data;
    if (!IsFile(dataPath) || !SettingsOpen(data, dataPath)) return kUninstallNoData;
    data.readOnly = true;
    InstalledProduct recorded = ReadInstalledProduct(data);
    const Str& progDir = recorded.ProgDir;
    const Str& dataDir = recorded.DataDir;
    product.progExe = FileNameOf(recorded.ProgExe);
    product.mutexName = recorded.MutexString;
    product.title = recorded.Titel;
    product.version = recorded.Version;
    product.progLink = recorded.ProgLink;
    product.guid = recorded.GUID;
    product.loginAdmin = recorded.LoginAdmin;
    product.perUser = recorded.PerUser;
    if (progDir.empty()) return kUninstallNoData;
    product.dataPath = FullPathOfFile(dataPath);
    product.keptFile = keptFile;
    product.progDir = FullPath(progDir);
    product.dataDir = ResolvedFolder(dataDir);
    product.progDirCreated = ResolvedFolder(recorded.ProgDirCreated);
    product.dataDirCreated = ResolvedFolder(recorded.DataDirCreated);
    if (!IsRemovableProductDir(progDir) || (!dataDir.empty() && !IsRemovableProductDir(dataDir)) ||
        !EqualsIgnoringCase(product.progDir, FullPath(FolderPartOf(dataPath)).c_str()) ||
        !IsCreatedAbove(product.progDirCreated, product.progDir) ||
        !IsCreatedAbove(product.dataDirCreated, product.dataDir))
        return kUninstallRefusedDir;
    return kUninstallDone;
}

bool ProductIsRunning(const Uninstallation& product) {
    return (!product.progExe.empty() && FindRunningProcess(product.progExe)) ||
           (!product.mutexName.empty() && IsMutexHeld(product.mutexName));
}

UninstallExit RemoveProduct(Uninstallation& product, bool deleteAll) {
    SettingsFile& data = product.data;
    Removal removal(product);
    InstalledProduct recorded = ReadInstalledProduct(data);
    UninstallPrograms programs = ReadUninstallPrograms(data);
    Str beforeProgram = ProductProgram(removal, programs.before);
    Str afterProgram = ProductProgram(removal, programs.after);
    removal.keptFiles.Push(product.dataPath);
    if (!product.keptFile.empty()) removal.keptFiles.Push(product.keptFile);
    // The program run at the end is a product file too: it goes after it ran.
    if (!afterProgram.empty()) removal.keptFiles.Push(afterProgram);
    removal.linkRoots = {{ResolvedFolder(GetSpecialFolder(kFolderDesktop)),
                          ResolvedFolder(GetSpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY)),
                          ResolvedFolder(GetSpecialFolder(kFolderPrograms)),
                          ResolvedFolder(GetSpecialFolder(kFolderCommonPrograms))}};

    RunProductProgram(removal, beforeProgram, programs.beforeParameters);
    // In the reverse order of the installation.
    UndoUserTasks(removal, data);
    RemoveStartMenu(removal, data, recorded.StartMenu);
    RemoveLink(removal, recorded.DesktopIcon);
    RemovePendingReplacements(removal, data);
    RemoveListedFiles(removal, data, Listed::DataFiles, product.dataDir);
    RemoveListedFiles(removal, data, Listed::ProgramFiles, product.progDir);
    RemoveUninstallEntry(removal, product.guid, product.progLink);
    SettingsClose(data);
    RemoveFile(removal, product.dataPath);
    if (deleteAll) RemoveEverythingBelow(removal, product.progDir);
    RunProductProgram(removal, afterProgram, programs.afterParameters);
    if (!afterProgram.empty()) {
        RemoveFile(removal, afterProgram);
        RemoveEmptyFolders(FolderPartOf(afterProgram), product.progDir);
    }
    if (!product.dataDir.empty()) RemoveCreatedFolders(product.dataDir, product.dataDirCreated);
    if (product.keptFile.empty() || !EqualsIgnoringCase(FolderPartOf(product.keptFile), product.progDir.c_str()))
        RemoveCreatedFolders(product.progDir, product.progDirCreated);

    if (removal.failed) return kUninstallCannotRemove;
    if (removal.refused) return kUninstallRefusedEntry;
    return removal.restartNeeded ? kUninstallRestartNeeded : kUninstallDone;
}
