/*
 * Writes registry values under HKEY_CLASSES_ROOT so that files with an extension open with a
 * program, then tells the shell that associations changed. AssociateExtension looks up the running
 * Windows version code and passes it to AssociateExtensionAs. That function chooses between two
 * layouts: below the unrecognised code, a per-extension file type "<ext>_auto_file" together with
 * an Applications entry; otherwise an older layout keyed by the program's file name.
 */
#include "integration/associations.h"

#include <windows.h>
#include <shlobj.h>

#include "base/registry.h"
#include "base/text_ops.h"
#include "integration/shortcuts.h"
#include "integration/windows_version.h"

namespace {

// Codes below this take the file-type layout; this code and any above take the program-name
// layout.
const int32_t kUnrecognisedWindows = 100;
const char kOpenCommand[] = "\\shell\\open\\command";

void WriteDefaultValue(HKEY root, const Str& key, const Str& data) { RegistryWriteString(root, key, "", data); }

}  // namespace

void AssociateExtension(const Str& extension, const Str& description, const Str& programPath, const Str& iconText) {
    AssociateExtensionAs(GetWindowsVersionCode(), extension, description, programPath, iconText);
}

void AssociateExtensionAs(int32_t versionCode, const Str& extension, const Str& description, const Str& programPath,
                          const Str& iconText) {
    Str programName = FileNameOf(programPath);
    // Example: extension "abc" and "C:\P\x.exe" give ".abc" = "abc_auto_file", whose open command
    // is "\"C:\P\x.exe\" \"%1\"".
    if (versionCode < kUnrecognisedWindows) {
        Str fileType = extension + "_auto_file";
        const Str command = "\"" + programPath + "\" \"%1\"";
        WriteDefaultValue(HKEY_CLASSES_ROOT, "Applications\\" + programName + kOpenCommand, command);
        WriteDefaultValue(HKEY_CLASSES_ROOT, "." + extension, fileType);
        // With an empty description, the file type is labelled with the program's file name.
        WriteDefaultValue(HKEY_CLASSES_ROOT, fileType, description.empty() ? programName : description);
        if (!iconText.empty()) WriteDefaultValue(HKEY_CLASSES_ROOT, fileType + "\\DefaultIcon", iconText);
        // Windows no longer takes the user's FileExts choice below for the program that opens the
        // file: the file type names its own command.
        WriteDefaultValue(HKEY_CLASSES_ROOT, fileType + kOpenCommand, command);
        RegistryWriteString(HKEY_CURRENT_USER,
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\." + extension,
                            "Application", programName);
    } else {
        WriteDefaultValue(HKEY_CLASSES_ROOT, programName, description);
        // In this layout the command is written unquoted, as path then " %1".
        WriteDefaultValue(HKEY_CLASSES_ROOT, programName + "\\Shell\\Open\\Command", programPath + " %1");
        WriteDefaultValue(HKEY_CLASSES_ROOT, programName + "\\DefaultIcon",
                          iconText.empty() ? programPath + " -1" : iconText);
        WriteDefaultValue(HKEY_CLASSES_ROOT, "." + extension, programName);
    }
    // Explorer picks up the new associations after this notice; no registry failure stops it.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}
