// uninstall.dat: what the setup leaves in the installation directory for the uninstaller. Both
// programs read and write it through these definitions only, so that its groups, keys and records
// have one home.
#pragma once
#include <stdint.h>

#include "base/settings_file.h"
#include "base/str.h"
#include "base/vec.h"
#include "texts/text_table.h"

const char kUninstallDataName[] = "uninstall.dat";
// The Windows list of installed programs: one key below this per product, named by its GUID (or
// its ProgLink without one), which the setup writes and the uninstaller removes.
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The task types of a task line's field 1, which the task records keep as their first field; 7
// and every number not listed do nothing.
enum TaskType : int8_t {
    kDesktopShortcut = 0,
    kStartMenuShortcut = 1,
    kDesktopWebShortcut = 2,
    kStartMenuWebShortcut = 3,
    kStartupShortcut = 4,
    kCopyFile = 5,
    kRegistryValue = 6,
    kSettingsFileKey = 8,
    kRegisterOrRun = 9,
    kAssociation = 10,
};

// What one task did that the uninstaller may have to undo (group "UserTask"). Only the fields of
// its type are kept; a record read back has the type as written, one the setup never writes
// included, so that the uninstaller can refuse it.
struct TaskRecord {
    TaskType type = kDesktopShortcut;
    // Shortcuts: the link; copies: the file written; kRegisterOrRun: the file registered or run.
    Str path;
    // kRegisterOrRun: the system folder, with its trailing backslash.
    Str systemFolder;
    // kRegistryValue: the predefined root key's number, the key and the value's name.
    uint32_t rootKey = 0;
    Str keyPath;
    Str valueName;
    // kAssociation: the extension without its dot, and the program's file name.
    Str extension;
    Str programName;
};
// The records as the "|"-separated lines that the setup keeps and writes, one maker per shape.
// Shortcuts (types 0 to 4) and copies: the path.
Str PathRecordText(TaskType type, const Str& path);
// kRegisterOrRun: the system folder and the path; kAssociation: the extension and the program name.
Str PairRecordText(TaskType type, const Str& first, const Str& second);
Str RegistryRecordText(uint32_t rootKey, const Str& keyPath, const Str& valueName);
TaskRecord ParseTaskRecord(const Str& text);

// Group "Settings": the installation and what the uninstaller's window and checks need of it.
struct InstalledProduct {
    Str ProgDir;
    Str DataDir;
    // The topmost folder that the setup created for ProgDir or DataDir, or "" (they existed).
    Str ProgDirCreated;
    Str DataDirCreated;
    Str ProgExe;
    Str GUID;
    Str ProgLink;
    Str StartMenu;
    Str DesktopIcon;
    bool LoginAdmin = false;
    Str Titel;
    Str Version;
    Str MutexString;
};

// Group "StartMenu": the paths under which the start-menu entries were made, whether or not they
// were, so that the uninstaller finds them again.
struct StartMenuLinks {
    Str program;
    Str addExe;
    Str help;
    Str homepage;
    Str updater;
    Str uninstaller;
};

// Group "StartProg": the programs that the uninstaller runs before and after the removal.
struct UninstallPrograms {
    Str before;
    Str beforeParameters;
    Str after;
    Str afterParameters;
};

// The texts of group "Language", in the order they are written. "Mutex" holds the running-program
// warning as RQ4_Msg, a vertical bar and RQ4_Msg2.
struct UninstallText {
    const char* key;
    Text text;
};
const uint32_t kUninstallTextCount = 18;
extern const UninstallText kUninstallTexts[kUninstallTextCount];

// The run's record (setup/setup_state.h), which the uninstaller does not need.
struct SetupState;
// Writes every group of the setup from the run's record, with the program's link named `progLink`
// and the start menu's entries at `links`; other groups and keys of the file stay as they are.
void WriteUninstallData(SettingsFile& data, const SetupState& state, const Str& progLink, const StartMenuLinks& links);

InstalledProduct ReadInstalledProduct(SettingsFile& data);
// ProgDirCreated and DataDirCreated of group "Settings" alone.
void ReadCreatedFolders(SettingsFile& data, Str& progDirCreated, Str& dataDirCreated);
StartMenuLinks ReadStartMenuLinks(SettingsFile& data);
UninstallPrograms ReadUninstallPrograms(SettingsFile& data);
// The texts of group "Language" over those of `texts`; false when the group is missing.
bool ReadUninstallTexts(SettingsFile& data, TextTable& texts);
// The files of group "Restart" (an entry may be empty), false when the group is missing.
bool ReadRestartFiles(SettingsFile& data, Vec<Str>& files);
// The records of group "UserTask" in the order written; a missing entry is left out.
void ReadTaskRecords(SettingsFile& data, Vec<TaskRecord>& records);
// The same records as their texts, as written (a missing entry as "").
void ReadTaskRecordTexts(SettingsFile& data, Vec<Str>& lines);
// The lists that the authoring tool writes: the files and folders of the program-file package
// relative to ProgDir (groups "Files" and "Folders"), or of the data package relative to DataDir
// (groups "DataFiles" and "DataFolders").
enum class Listed : uint8_t { ProgramFiles, DataFiles };
void WriteProgramLists(SettingsFile& data, const Vec<Str>& files, const Vec<Str>& folders,
                       Listed listed = Listed::ProgramFiles);
void ReadProgramFiles(SettingsFile& data, Vec<Str>& files, Listed listed = Listed::ProgramFiles);
void ReadProgramFolders(SettingsFile& data, Vec<Str>& folders, Listed listed = Listed::ProgramFiles);
