#include "texts/text_table.h"

namespace {

// In a default, kTitle stands for the product title and kVersion for its version.
#define kTitle "\x01"
#define kVersion "\x02"

struct TextDefinition {
    const char* group;
    const char* key;
    const char* defaultText;
};

const TextDefinition kTexts[kAllTextCount + 1] = {
    {"", "", ""},
    {"Install", "Window", "Install '" kTitle "'"},
    {"Install", "Msg0", "Required disk space:"},
    {"Install", "Msg1", "Copy Program Files"},
    {"Install", "Msg2", "Create Desktop Icon"},
    {"Install", "Msg3", "Create Startmenu Shortcuts"},
    {"Install", "Msg4", "Program will start right after Quillbox has been closed"},
    {"Install", "Msg5", "Create Uninstaller Entry"},
    {"Install", "Msg6", "Execute additional tasks"},
    {"Install", "Ready", "Completed"},
    {"Install", "Help", "Help"},
    {"Install", "Homepage", "Homepage"},
    {"Install", "Uninstall", "Uninstall"},
    {"Page01", "Titel", "Welcome to the installation of|'" kTitle "'"},
    {"Page01", "Msg1", "Quillbox will now install '" kTitle "' version " kVersion " on your computer."},
    {"Page01", "Msg2", "Click 'Next' to continue installation."},
    {"Page01", "Msg3", "Please close all other applications before continuing."},
    {"", "", ""},
    {"Page02", "Titel", "Licence Agreement"},
    {"Page02", "Msg", "Please read the following information before continuing."},
    {"Page02", "AcceptYes", "I accept the agreement"},
    {"Page02", "AcceptNo", "I do not accept the agreement"},
    {"Page03", "Titel", "Setup Settings"},
    {"Page03", "Msg", "Installation Directory, StartMenu Folder and Desktop Icon"},
    {"Page03", "ProgDir", "Install program in this directory:"},
    {"Page03", "MenuDir", "StartMenu folder for Program Shortcuts:"},
    {"Page03", "NoStartMenu", "Create no startmenu entry."},
    {"Page03", "DesktopIcon", "Create a desktop icon"},
    {"Page04", "Titel", "Information"},
    {"Page04", "Msg", "A short description of the program"},
    {"Page05", "Titel1", "Installation of|'" kTitle "'"},
    {"Page05", "Titel2", "Installation finished"},
    {"Page05", "Msg", "Click 'Install' to start installation!"},
    {"Page05", "Install", "Install Program '" kTitle "'"},
    {"Page05", "RunProg", "Start program after closing Quillbox."},
    {"Page05", "Ready", "Installation completed"},
    {"Requester", "RQ1_Titel", "Select Start Menu Folder"},
    {"Requester", "RQ1_Msg", "No valid start menu folder."},
    {"Requester", "RQ2_Titel", "Please select a directory"},
    {"Requester", "RQ3_Titel", "Select Directory"},
    {"Requester", "RQ3_User", "Current User"},
    {"Requester", "RQ3_AllUsers", "All Users"},
    {"Requester", "RQ4_Titel", "Quillbox - Warning"},
    {"Requester", "RQ4_Msg", "Close Program '" kTitle "' first!"},
    {"Requester", "RQ4_Msg2", "Then press OK!"},
    {"Requester", "RQ5_Titel", "Associate File Extension"},
    {"Requester", "RQ5_Msg", "Associate File Extension '$Extension' with the program?"},
    {"Requester", "RQ6_Titel", "Error - Copy File"},
    {"Requester", "RQ6_Msg", "Copying file(s) failed."},
    {"Requester", "RQ7_Titel", "Error - Login"},
    {"Requester", "RQ7_Msg", "Login failed."},
    {"FileVersion", "Window", "Copy File"},
    {"FileVersion", "FrameOld", "Current File Version"},
    {"FileVersion", "FrameNew", "New File Version"},
    {"FileVersion", "Msg", "Replace the current file with this file version?"},
    {"FileVersion", "Version", "Version:"},
    {"FileVersion", "Lang", "Language:"},
    {"FileVersion", "Desc", "Description:"},
    {"FileVersion", "NotAvailable", "--- not available ---"},
    {"StartMenu", "IUpdater", "InternetUpdater"},
    {"LoginAdmin", "Window", "Login as administrator"},
    {"LoginAdmin", "User", "Username:"},
    {"LoginAdmin", "Password", "Password:"},
    {"Buttons", "Login", "Login"},
    {"Buttons", "Next", "Next"},
    {"Buttons", "Back", "Back"},
    {"Buttons", "Apply", "Apply"},
    {"Buttons", "Cancel", "Cancel"},
    {"Buttons", "Change", "Change"},
    {"Buttons", "Install", "Install"},
    {"Buttons", "Finish", "Exit"},
    {"Buttons", "Yes", "Yes"},
    {"Buttons", "No", "No"},
    {"Uninstaller", "Titel", "uninstall Program"},
    {"Uninstaller", "Msg", "Program files And registry entries will be removed."},
    {"Uninstaller", "Version", "Version"},
    {"Uninstaller", "UninstInfo", "Remove the following Program from your computer:"},
    {"Uninstaller", "DelAll", "Delete all(!) files in the directory (including user files)."},
    {"Uninstaller", "Error", "Uninstalling Program Not possible."},
    {"Uninstaller", "Status", "Uninstalling completed."},
    {"Uninstaller", "OK", "OK"},
    {"Uninstaller", "Cancel", "Cancel"},
    {"Uninstaller", "Ready", "Ready"},
    {"Error", "Titel", "Quillbox - Error"},
    {"Error", "Damaged", "The setup file is damaged or incomplete. Please download it again."},
    {"Error", "NoProduct", "This setup names no program to install. Please ask its publisher for a new one."},
    {"Error", "InstallDir", "The folder '$Path' cannot be used for the installation. Please choose another one."},
    {"Error", "Write", "Cannot write '$Path'. Check that the disk has room and that you may write there."},
    {"Error", "InUse",
     "Cannot write '$Path': it is in use. Close the program that uses it and press Retry, or press Cancel "
     "to replace the file when Windows starts again."},
    {"Error", "Space", "The drive $Path has too little room for the installation: $Size MB more are needed."},
    {"Error", "Path", "'$Path' is too long for Windows. Please choose a shorter installation folder."},
    {"Error", "Running", "Another setup or uninstaller of this program is running. Wait until it has ended."},
    {"Install", "Stop", "Stop the installation? What it has done so far will be undone."},
    {"Install", "RolledBack", "The installation was undone."},
    {"Page01", "CopyRight", ""},
};

// The text between the markers goes in a piece at a time: a byte at a time, the table of every
// default took a reallocation every few bytes.
Str BuildDefault(const char* pattern, const Str& title, const Str& version) {
    Str text;
    for (const char* c = pattern; *c;) {
        const char* run = c;
        while (*c && *c != kTitle[0] && *c != kVersion[0]) ++c;
        text.Append(run, (uint32_t)(c - run));
        if (*c) text += *c++ == kTitle[0] ? title : version;
    }
    return text;
}

// Only the two page titles may span lines: there "|" stands for a line feed.
bool SplitsLines(uint32_t number) {
    return number == (uint32_t)Text::Page01_Titel || number == (uint32_t)Text::Page05_Titel1;
}

void BarsToLineFeeds(Str& text) {
    for (uint32_t i = 0; i < text.size(); ++i)
        if (text[i] == '|') text[i] = '\n';
}

}  // namespace

const char* TextGroup(Text id) { return kTexts[(uint32_t)id].group; }
const char* TextKey(Text id) { return kTexts[(uint32_t)id].key; }

void TextTableCreate(TextTable& table, const Str& title, const Str& version) {
    for (uint32_t number = 1; number <= kAllTextCount; ++number) {
        table.entries[number] = BuildDefault(kTexts[number].defaultText, title, version);
        if (SplitsLines(number)) BarsToLineFeeds(table.entries[number]);
    }
}

void TextTableLoad(TextTable& table, SettingsFile& settings, const Str& path, const Str& title, const Str& version) {
    SettingsOpen(settings, path);
    for (uint32_t number = 1; number <= kAllTextCount; ++number) {
        const TextDefinition& text = kTexts[number];
        if (!*text.group) continue;
        SettingsGroup(settings, text.group);
        table.entries[number] = SettingsReadString(settings, text.key, BuildDefault(text.defaultText, title, version));
        if (SplitsLines(number)) BarsToLineFeeds(table.entries[number]);
    }
    SettingsClose(settings);
}

const Str& GetText(const TextTable& table, Text id) { return table.entries[(uint32_t)id]; }
