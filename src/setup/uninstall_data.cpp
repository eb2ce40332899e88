/*
 * Reads uninstall.dat back into typed records and builds the task records' texts. Each reader
 * first selects its group with SettingsGroup and then reads keys from that group, so the selection
 * must come first. Task records are fields separated by "|" with the task type first, and the
 * makers and ParseTaskRecord keep the same field order. The Language texts go through the fixed
 * key table, and the file and folder lists pick their group names by Listed.
 */
#include "setup/uninstall_data.h"

#include "base/numbers.h"
#include "base/text_ops.h"

// Maps each key of group Language to the text it fills. The setup writes the keys in this order,
// and "Mutex" carries both lines of the running-product warning.
const UninstallText kUninstallTexts[kUninstallTextCount] = {
    {"Titel", Text::Uninstaller_Titel},      {"Msg", Text::Uninstaller_Msg},
    {"Version", Text::Uninstaller_Version},  {"UninstInfo", Text::Uninstaller_UninstInfo},
    {"DelAll", Text::Uninstaller_DelAll},    {"Error", Text::Uninstaller_Error},
    {"Mutex", Text::Requester_RQ4_Msg},      {"Status", Text::Uninstaller_Status},
    {"Logon", Text::LoginAdmin_Window},      {"User", Text::LoginAdmin_User},
    {"Password", Text::LoginAdmin_Password}, {"RQ_Titel", Text::Requester_RQ7_Titel},
    {"RQ_Msg", Text::Requester_RQ7_Msg},     {"OK", Text::Uninstaller_OK},
    {"Cancel", Text::Uninstaller_Cancel},    {"Ready", Text::Uninstaller_Ready},
    {"Login", Text::Buttons_Login},          {"Running", Text::Error_Running},
};

Str PathRecordText(TaskType type, const Str& path) {
    Str text = DecimalText(type);
    text += '|';
    text += path;
    return text;
}

Str PairRecordText(TaskType type, const Str& first, const Str& second) {
    Str text = PathRecordText(type, first);
    text += '|';
    text += second;
    return text;
}

// Builds "6|root|key|name" with the root key's number in decimal: root 5, key "Software\App" and
// name "Path" become "6|5|Software\App|Path".
Str RegistryRecordText(uint32_t rootKey, const Str& keyPath, const Str& valueName) {
    Str text = PairRecordText(kRegistryValue, UnsignedDecimalText(rootKey), keyPath);
    text += '|';
    text += valueName;
    return text;
}

TaskRecord ParseTaskRecord(const Str& text) {
    TaskRecord record;
    // Field 1 is cast through int8_t, so the number is kept as written, including numbers that no
    // enum member names. Those numbers fall to the default case and keep field 2 as the path.
    record.type = (TaskType)(int8_t)ParseDecimal(FieldOf(text, '|', 1).c_str());
    switch (record.type) {
        case kRegistryValue:
            record.rootKey = (uint32_t)ParseDecimal(FieldOf(text, '|', 2).c_str());
            record.keyPath = FieldOf(text, '|', 3);
            record.valueName = FieldOf(text, '|', 4);
            break;
        case kRegisterOrRun:
            record.systemFolder = FieldOf(text, '|', 2);
            record.path = FieldOf(text, '|', 3);
            break;
        case kAssociation:
            record.extension = FieldOf(text, '|', 2);
            record.programName = FieldOf(text, '|', 3);
            break;
        default: record.path = FieldOf(text, '|', 2); break;
    }
    return record;
}

void ReadCreatedFolders(SettingsFile& data, Str& progDirCreated, Str& dataDirCreated) {
    SettingsGroup(data, "Settings");
    progDirCreated = SettingsReadString(data, "ProgDirCreated", "");
    dataDirCreated = SettingsReadString(data, "DataDirCreated", "");
}

InstalledProduct ReadInstalledProduct(SettingsFile& data) {
    InstalledProduct product;
    // Selects group Settings first. Every later key in this function reads from that same group.
    ReadCreatedFolders(data, product.ProgDirCreated, product.DataDirCreated);
    product.ProgDir = SettingsReadString(data, "ProgDir", "");
    product.DataDir = SettingsReadString(data, "DataDir", "");
    product.ProgExe = SettingsReadString(data, "ProgExe", "");
    product.GUID = SettingsReadString(data, "GUID", "");
    product.ProgLink = SettingsReadString(data, "ProgLink", "");
    product.StartMenu = SettingsReadString(data, "StartMenu", "");
    product.DesktopIcon = SettingsReadString(data, "DesktopIcon", "");
    // Only the number 1 counts as a logon as administrator, and a missing key reads as 0.
    product.LoginAdmin = SettingsReadNumber(data, "LoginAdmin", 0) == 1;
    product.Titel = SettingsReadString(data, "Titel", "");
    product.Version = SettingsReadString(data, "Version", "");
    product.MutexString = SettingsReadString(data, "MutexString", "");
    return product;
}

StartMenuLinks ReadStartMenuLinks(SettingsFile& data) {
    StartMenuLinks links;
    SettingsGroup(data, "StartMenu");
    links.program = SettingsReadString(data, "Program", "");
    links.addExe = SettingsReadString(data, "AddExe", "");
    links.help = SettingsReadString(data, "Help", "");
    links.homepage = SettingsReadString(data, "Homepage", "");
    links.updater = SettingsReadString(data, "IUpdater", "");
    links.uninstaller = SettingsReadString(data, "Uninstall", "");
    return links;
}

UninstallPrograms ReadUninstallPrograms(SettingsFile& data) {
    UninstallPrograms programs;
    SettingsGroup(data, "StartProg");
    programs.before = SettingsReadString(data, "BeforeUninst", "");
    programs.beforeParameters = SettingsReadString(data, "BeforeParam", "");
    programs.after = SettingsReadString(data, "AfterUninst", "");
    programs.afterParameters = SettingsReadString(data, "AfterParam", "");
    return programs;
}

bool ReadUninstallTexts(SettingsFile& data, TextTable& texts) {
    if (!SettingsGroup(data, "Language")) return false;
    for (const UninstallText& entry : kUninstallTexts) {
        Str value = SettingsReadString(data, entry.key, "");
        // A missing or empty key keeps the text already in the table.
        if (value.empty()) continue;
        if (entry.text == Text::Requester_RQ4_Msg) {
            // Splits at the first bar: "Close $Titel|Then retry" gives RQ4_Msg "Close $Titel" and
            // RQ4_Msg2 "Then retry". Without a bar, RQ4_Msg2 stays as it was.
            uint32_t bar = value.Find('|');
            if (bar != Str::npos) {
                texts.entries[(int)Text::Requester_RQ4_Msg2] = value.Sub(bar + 1, value.size() - bar - 1);
                value.Resize(bar);
            }
        }
        texts.entries[(int)entry.text] = value;
    }
    return true;
}

bool ReadRestartFiles(SettingsFile& data, Vec<Str>& files) { return SettingsReadList(data, "Restart", "File", files); }

void ReadTaskRecordTexts(SettingsFile& data, Vec<Str>& lines) { SettingsReadList(data, "UserTask", "Task", lines); }

void ReadTaskRecords(SettingsFile& data, Vec<TaskRecord>& records) {
    // Clears the list first, so the result holds only this file's records. Empty lines from
    // missing entries are dropped here, while ReadTaskRecordTexts keeps them.
    records.clear();
    Vec<Str> lines;
    ReadTaskRecordTexts(data, lines);
    for (const Str& line : lines)
        if (!line.empty()) records.Push(ParseTaskRecord(line));
}

namespace {

// Listed::DataFiles uses groups DataFiles and DataFolders, and every other value uses Files and
// Folders.
const char* FilesGroup(Listed listed) { return listed == Listed::DataFiles ? "DataFiles" : "Files"; }
const char* FoldersGroup(Listed listed) { return listed == Listed::DataFiles ? "DataFolders" : "Folders"; }

}  // namespace

void WriteProgramLists(SettingsFile& data, const Vec<Str>& files, const Vec<Str>& folders, Listed listed) {
    SettingsWriteList(data, FilesGroup(listed), "File", files);
    SettingsWriteList(data, FoldersGroup(listed), "Folder", folders);
}

void ReadProgramFiles(SettingsFile& data, Vec<Str>& files, Listed listed) {
    SettingsReadOpenList(data, FilesGroup(listed), "File", files);
}

void ReadProgramFolders(SettingsFile& data, Vec<Str>& folders, Listed listed) {
    SettingsReadOpenList(data, FoldersGroup(listed), "Folder", folders);
}
