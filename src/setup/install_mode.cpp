#include "setup/install_mode.h"

#include "base/numbers.h"
#include "base/text_ops.h"
#include "setup/uninstall_data.h"

bool ParseInstallMode(const Str& value, InstallMode& mode) {
    static const char* const kModes[] = {"admin", "user", "choice"};
    if (value.empty()) {
        mode = InstallMode::Admin;
        return true;
    }
    for (uint8_t i = 0; i < 3; ++i)
        if (EqualsIgnoringCase(value, kModes[i])) {
            mode = (InstallMode)i;
            return true;
        }
    return false;
}

Str MachineWidePlace(const Str& task) {
    static const char* const kMachineFolders[] = {"%ProgramFiles%", "%Windows%",       "%System%",
                                                  "%CommonFiles%",  "%CommonAppData%", "%Fonts%"};
    // The predefined roots by their number less HKEY_CLASSES_ROOT's; the setup writes nothing for
    // any other number.
    static const char* const kRoots[] = {"HKCR", nullptr, "HKLM", "HKU", "HKPD", "HKCC", "HKDD"};
    const int32_t type = ParseDecimal(FieldOf(task, '|', 1).c_str());
    const Str second = FieldOf(task, '|', 2);
    if (type == kRegistryValue) {
        uint32_t root = (uint32_t)ParseDecimal(second.c_str()) - 0x80000000u;
        return root < 7 && kRoots[root] ? Str(kRoots[root]) : Str();
    }
    // A component registers itself in the machine's classes.
    if (type == kRegisterOrRun && (uint8_t)ParseDecimal(FieldOf(task, '|', 4).c_str()) != 0) return "HKCR (regsvr32)";
    // The folder of a copied file, the file of a settings key, the folder of a program to run.
    const Str path = type == kCopyFile ? FieldOf(task, '|', 4) : type == kSettingsFileKey || type == kRegisterOrRun ? second : Str();
    for (const char* folder : kMachineFolders)
        if (path.Find(folder) != Str::npos) return folder;
    return Str();
}
