// uninstall.dat as the uninstaller reads it: any bytes parse, every list stays within the file's
// lines, and every task record of a kind the setup writes reads back the same after it is made
// again from its fields.
#include <stdint.h>
#include <stdlib.h>

#include <initializer_list>

#include "base/settings_file.h"
#include "setup/uninstall_data.h"

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

bool HasBar(const Str& text) { return text.Find('|') != Str::npos; }

// The record made again from its fields, for the kinds whose fields hold no separator.
void CheckRemade(const TaskRecord& record) {
    Str remade;
    switch (record.type) {
        case kDesktopShortcut:
        case kStartMenuShortcut:
        case kDesktopWebShortcut:
        case kStartMenuWebShortcut:
        case kStartupShortcut:
        case kCopyFile:
            if (HasBar(record.path)) return;
            remade = PathRecordText(record.type, record.path);
            break;
        case kRegistryValue:
            if (HasBar(record.keyPath) || HasBar(record.valueName)) return;
            remade = RegistryRecordText(record.rootKey, record.keyPath, record.valueName);
            break;
        case kRegisterOrRun:
            if (HasBar(record.systemFolder) || HasBar(record.path)) return;
            remade = PairRecordText(kRegisterOrRun, record.systemFolder, record.path);
            break;
        case kAssociation:
            if (HasBar(record.extension) || HasBar(record.programName)) return;
            remade = PairRecordText(kAssociation, record.extension, record.programName);
            break;
        default:
            return;
    }
    TaskRecord again = ParseTaskRecord(remade);
    Check(again.type == record.type);
    Check(again.path == record.path && again.systemFolder == record.systemFolder);
    Check(again.rootKey == record.rootKey && again.keyPath == record.keyPath && again.valueName == record.valueName);
    Check(again.extension == record.extension && again.programName == record.programName);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    SettingsFile file;
    ParseSettings(data, (uint32_t)size, file);
    file.isOpen = file.readOnly = true;
    const uint32_t lines = file.nodes.size();

    InstalledProduct product = ReadInstalledProduct(file);
    (void)product;
    StartMenuLinks links = ReadStartMenuLinks(file);
    (void)links;
    UninstallPrograms programs = ReadUninstallPrograms(file);
    (void)programs;
    // Made once: the texts read over it are what is under test, not the table's defaults.
    static TextTable texts;
    static const bool made = (TextTableCreate(texts, "Title", "1.0"), true);
    (void)made;
    ReadUninstallTexts(file, texts);

    Vec<Str> items;
    if (ReadRestartFiles(file, items)) Check(items.size() <= lines);
    Vec<TaskRecord> records;
    ReadTaskRecords(file, records);
    Check(records.size() <= lines);
    for (const TaskRecord& record : records) CheckRemade(record);
    for (Listed listed : {Listed::ProgramFiles, Listed::DataFiles}) {
        ReadProgramFiles(file, items, listed);
        Check(items.size() <= lines);
        for (const Str& item : items) Check(!item.empty());
        ReadProgramFolders(file, items, listed);
        Check(items.size() <= lines);
    }
    return 0;
}
