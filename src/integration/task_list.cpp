#include "integration/task_list.h"

#include <windows.h>

#include "base/run_log.h"
#include "integration/associations.h"
#include "integration/file_copy.h"
#include "setup/run_failure.h"
#include "base/registry.h"
#include "integration/shortcuts.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/file_system.h"
#include "base/numbers.h"
#include "base/programs.h"
#include "base/settings_file.h"
#include "base/text_ops.h"
#include "texts/text_table.h"

namespace {

const char kTaskGroup[] = "UserTask";
const int32_t kNoOwnIcon = -1;

void AddRecord(SetupState& state, Str record) { state.run.UninstallRecords.Push(static_cast<Str&&>(record)); }

// In the data of a task both "%InstallDir%" and "%ProgDir%" stand for the installation directory.
Str WithInstallDir(const SetupState& state, const Str& text) {
    return ReplaceAll(ReplaceAll(text, "%InstallDir%", state.paths.InstallDir), "%ProgDir%", state.paths.InstallDir);
}

// The path of a file, relative ones below Program Files. ExpandPath takes a relative path as a folder
// and ends it with a backslash; that backslash goes again so that the last component stays the file.
Str ExpandFilePath(const SetupState& state, const Str& path) {
    Str expanded = ExpandPath(state, path, kRelativeToProgramFiles);
    bool backslashAdded = !IsAbsolutePath(path) && CountOf(path, '%') < 2 && !path.empty() && !path.EndsWith('\\');
    if (backslashAdded) expanded.Resize(expanded.size() - 1);
    return expanded;
}

// The fields that shortcut tasks (types 0 to 4) share.
struct ShortcutTask {
    Str linkName;  // ends with ".lnk"; may hold sub-folders
    Str target;
    Str iconFile;  // kTargetIconMarker for the target's own icons
    int32_t iconIndex = 0;
};

ShortcutTask ReadShortcutTask(const SetupState& state, const Str& task) {
    ShortcutTask shortcut;
    shortcut.linkName = TaskField(task, 2);
    uint32_t nameLength = shortcut.linkName.size();
    if (nameLength < 4 || shortcut.linkName.Sub(nameLength - 4) != ".lnk") shortcut.linkName += ".lnk";
    shortcut.iconIndex = (int8_t)ParseDecimal(TaskField(task, 4).c_str());
    shortcut.iconFile = kTargetIconMarker;
    Str iconField = TaskField(task, 5);
    if (shortcut.iconIndex != kNoOwnIcon && !iconField.empty()) {
        Str iconFile = ResolveTaskPath(state, iconField);
        if (IsFile(iconFile)) shortcut.iconFile = iconFile;
    }
    shortcut.target = ResolveTaskPath(state, TaskField(task, 3));
    return shortcut;
}

// A shortcut to a program: started in the program's folder, normal window, no description, no hotkey.
void CreateProgramShortcut(const ShortcutTask& shortcut, const Str& linkPath, const Str& arguments) {
    CreateShortcut(shortcut.target, linkPath, FolderPartOf(shortcut.target), arguments, SW_SHOWNORMAL, "", 0,
                   shortcut.iconFile, shortcut.iconIndex);
}

void RunShortcutTask(SetupState& state, TaskType type, const Str& task) {
    ShortcutTask shortcut = ReadShortcutTask(state, task);
    Str arguments = TaskField(task, 6);
    Str linkPath;
    switch (type) {
        case kDesktopShortcut:
            linkPath = state.paths.DesktopDir + shortcut.linkName;
            CreateProgramShortcut(shortcut, linkPath, arguments);
            break;
        case kStartMenuShortcut:
            linkPath = state.paths.StartMenuPath + shortcut.linkName;
            MakePath(FolderPartOf(linkPath));
            CreateProgramShortcut(shortcut, linkPath, arguments);
            break;
        case kStartupShortcut:
            linkPath = GetSpecialFolder(kFolderStartup) + shortcut.linkName;
            CreateProgramShortcut(shortcut, linkPath, arguments);
            break;
        default: {  // web shortcuts: the address as written, nothing to start in
            linkPath = (type == kDesktopWebShortcut ? state.paths.DesktopDir : state.paths.StartMenuPath) + shortcut.linkName;
            Str iconFile = shortcut.iconFile;
            int32_t iconIndex = shortcut.iconIndex;
            if (iconFile == kTargetIconMarker) {
                iconFile = kUrlIcon;
                iconIndex = 0;
            }
            CreateShortcut(TaskField(task, 3), linkPath, "", "", SW_SHOWNORMAL, "", 0, iconFile, iconIndex);
            break;
        }
    }
    AddRecord(state, PathRecordText(type, linkPath));
}

void RunCopyTask(SetupState& state, const Str& task) {
    Str fileName = TaskField(task, 2);
    Str folder = TaskField(task, 4);
    Str destination = folder.empty() ? fileName : ExpandFilePath(state, WithInstallDir(state, folder + fileName));
    // "0" copies nothing but keeps the record, so the uninstaller still removes a file that another
    // way put there. Otherwise only a file that was written is the uninstaller's to remove: a
    // missing source or a kept file leaves the user's file alone.
    // A task that names no file has nothing to copy and nothing to record.
    if (TaskField(task, 3).empty()) return;
    MakePath(FolderPartOf(destination));
    if (TaskField(task, 5) != "0") {
        Str source = state.paths.SetupTmpDir + TaskField(task, 3);
        // A file that the task names but the setup does not carry: the setup is incomplete.
        if (!IsFile(source)) {
            FailRun(state, kExitDamagedPackage, Text::Error_Damaged, source);
            return;
        }
        if (!CopyWithVersionCheck(state, source, destination)) return;
    }
    AddRecord(state, PathRecordText(kCopyFile, destination));
}

void RunRegistryTask(SetupState& state, const Str& task) {
    uint32_t rootKey = (uint32_t)ParseDecimal(TaskField(task, 2).c_str());
    Str keyPath = TaskField(task, 3);
    Str valueName = TaskField(task, 4);
    // The predefined keys are 32-bit values that 64-bit Windows extends with their sign.
    HKEY root = (HKEY)(ULONG_PTR)(LONG)rootKey;
    // A root that Windows does not have is junk: nothing to write, and no failure of the installation.
    if (rootKey - (uint32_t)(ULONG_PTR)HKEY_CLASSES_ROOT <= 6)
        RegistryWriteString(root, keyPath, valueName.c_str(), WithInstallDir(state, TaskField(task, 5)));
    AddRecord(state, RegistryRecordText(rootKey, keyPath, valueName));
}

void RunSettingsKeyTask(SetupState& state, const Str& task) {
    Str file = ExpandFilePath(state, TaskField(task, 2));
    Str value = ReplaceAll(ExpandPath(state, TaskField(task, 5), kExpandVariablesOnly), "%StartMenuDir%",
                            state.paths.StartMenuPath);
    value = ReplaceAll(WithInstallDir(state, value), "%DataDir%", state.paths.DataDir);
    value = ReplaceAll(value, "%LanguageID%", DecimalText(state.run.UserLangId));
    Str group = TaskField(task, 3);

    SettingsFile settings;
    SettingsOpen(settings, file);
    if (!group.empty()) SettingsGroup(settings, group);
    SettingsWriteString(settings, TaskField(task, 4), value);
    SettingsClose(settings);
}

void RunRegisterOrRunTask(SetupState& state, const Str& task) {
    Str folderField = TaskField(task, 2);
    // A folder with "%ProgDir%" names a program file that is already unpacked; any other file comes
    // from the setup package.
    bool amongProgramFiles = folderField.Find("%ProgDir%") != Str::npos;
    Str folder = ReplaceAll(ExpandPath(state, folderField, kExpandVariablesOnly), "%ProgDir%", state.paths.InstallDir);
    Str target = folder + TaskField(task, 3);
    if (!amongProgramFiles) CopyWithVersionCheck(state, state.paths.SetupTmpDir + FileNameOf(target), target);

    Str systemFolder = GetSpecialFolder(kFolderSystem);
    AddRecord(state, PairRecordText(kRegisterOrRun, WithTrailingBackslash(systemFolder), target));
    if ((uint8_t)ParseDecimal(TaskField(task, 4).c_str()) != 0)
        StartProgram(systemFolder + "regsvr32.exe", "/S \"" + target + "\"", FolderPartOf(target), WaitForEnd,
                     nullptr);
    else
        StartProgram(target, "", FolderPartOf(target), WaitForEnd, nullptr);
}

bool UserWantsAssociation(const SetupState& state, const Str& extension) {
    QuestionText question;
    question.caption = GetText(state.run.texts, Text::Requester_RQ5_Titel);
    question.text = ReplaceAll(GetText(state.run.texts, Text::Requester_RQ5_Msg), "$Extension", "*." + extension) + "  ";
    return Ask(*state.run.ui, Question::TakeAssociation, question);
}

void RunAssociationTask(SetupState& state, const Str& task) {
    Str extension = TaskField(task, 3);
    Str program = state.paths.InstallDir + TaskField(task, 2);
    int32_t iconIndex = (int8_t)ParseDecimal(TaskField(task, 5).c_str());
    Str iconFile = ResolveTaskPath(state, TaskField(task, 6));
    Str iconText = iconIndex != kNoOwnIcon && IsFile(iconFile) ? iconFile + "," + DecimalText(iconIndex) : Str();
    if (TaskField(task, 7) == "1" && !UserWantsAssociation(state, extension)) return;
    AssociateExtension(extension, TaskField(task, 4), program, iconText);
    AddRecord(state, PairRecordText(kAssociation, extension, FileNameOf(program)));
}

void RunTask(SetupState& state, const Str& task) {
    RunLog("Task", task);
    TaskType type = (TaskType)(int8_t)ParseDecimal(TaskField(task, 1).c_str());
    switch (type) {
        case kDesktopShortcut:
        case kStartMenuShortcut:
        case kDesktopWebShortcut:
        case kStartMenuWebShortcut:
        case kStartupShortcut:
            RunShortcutTask(state, type, task);
            break;
        case kCopyFile:
            RunCopyTask(state, task);
            break;
        case kRegistryValue:
            RunRegistryTask(state, task);
            break;
        case kSettingsFileKey:
            RunSettingsKeyTask(state, task);
            break;
        case kRegisterOrRun:
            RunRegisterOrRunTask(state, task);
            break;
        case kAssociation:
            RunAssociationTask(state, task);
            break;
        default:
            break;
    }
}

}  // namespace

Str TaskField(const Str& task, uint32_t index) { return FieldOf(task, '|', index); }

Str ResolveTaskPath(const SetupState& state, const Str& text) {
    return CountOf(text, '%') == 2 ? ExpandPath(state, text, kExpandVariablesOnly) : state.paths.InstallDir + text;
}

void RunTaskList(SetupState& state, bool headerLine) {
    state.run.UninstallRecords.clear();
    SettingsFile ini;
    SettingsOpen(ini, state.paths.SetupIniPath);
    SettingsGroup(ini, kTaskGroup);
    int16_t taskCount = (int16_t)SettingsReadNumber(ini, "Number", 0);
    if (taskCount != 0 && headerLine) ShowLine(*state.run.ui, GetText(state.run.texts, Text::Install_Msg6));
    for (int32_t i = 1; i <= taskCount; ++i) {
        Str task = SettingsReadString(ini, NumberedKey("Task", (uint32_t)i), "");
        if (!task.empty()) RunTask(state, task);
    }
    for (const Str& earlier : state.run.EarlierRecords)
        if (!earlier.empty() && !IsListed(state.run.UninstallRecords, earlier)) AddRecord(state, earlier);
}
