#include "integration/associations.h"

#include <windows.h>
#include <shlobj.h>

#include "base/registry.h"
#include "base/text_ops.h"
#include "integration/shortcuts.h"
#include "integration/windows_version.h"

namespace {

const int32_t kUnrecognisedWindows = 100;
const char kOpenCommand[] = "\\shell\\open\\command";

void WriteDefaultValue(ClassesKey classes, const Str& key, const Str& data) {
    RegistryWriteString(classes.root, classes.prefix + key, "", data);
}

}  // namespace

void AssociateExtension(const Str& extension, const Str& description, const Str& programPath, const Str& iconText,
                        ClassesKey classes) {
    AssociateExtensionAs(GetWindowsVersionCode(), extension, description, programPath, iconText, classes);
}

void AssociateExtensionAs(int32_t versionCode, const Str& extension, const Str& description, const Str& programPath,
                          const Str& iconText, ClassesKey classes) {
    Str programName = FileNameOf(programPath);
    if (versionCode < kUnrecognisedWindows) {
        Str fileType = extension + "_auto_file";
        const Str command = "\"" + programPath + "\" \"%1\"";
        WriteDefaultValue(classes, "Applications\\" + programName + kOpenCommand, command);
        WriteDefaultValue(classes, "." + extension, fileType);
        WriteDefaultValue(classes, fileType, description.empty() ? programName : description);
        if (!iconText.empty()) WriteDefaultValue(classes, fileType + "\\DefaultIcon", iconText);
        // Windows no longer takes the user's FileExts choice below for the program that opens the
        // file: the file type names its own command.
        WriteDefaultValue(classes, fileType + kOpenCommand, command);
        RegistryWriteString(HKEY_CURRENT_USER,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\." + extension,
                            "Application", programName);
    } else {
        WriteDefaultValue(classes, programName, description);
        WriteDefaultValue(classes, programName + "\\Shell\\Open\\Command", programPath + " %1");
        WriteDefaultValue(classes, programName + "\\DefaultIcon",
                          iconText.empty() ? programPath + " -1" : iconText);
        WriteDefaultValue(classes, "." + extension, programName);
    }
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
