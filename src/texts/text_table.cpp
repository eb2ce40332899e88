#include "texts/text_table.h"

namespace {

// In a default, kTitle stands for the product title and kVersion for its version.
#define kTitle "\x01"
#define kVersion "\x02"

// The groups of the language file, in the order of their first entry.
enum class Group : uint8_t {
    None, Install, Page01, Page02, Page03, Page04, Page05, Requester, FileVersion, StartMenu, LoginAdmin, Buttons,
    Uninstaller, Error
};
const char* const kGroupNames[] = {"", "Install", "Page01", "Page02", "Page03", "Page04", "Page05", "Requester",
                                   "FileVersion", "StartMenu", "LoginAdmin", "Buttons", "Uninstaller", "Error"};

// Every text as TEXT(group, key, default), in the order of their numbers: the key is the
// language file's, the default the English text.
#define QB_TEXT_TABLE(TEXT) \
    TEXT(None, "", "") \
    TEXT(Install, "Window", "Install '" kTitle "'") \
    TEXT(Install, "Msg0", "Required disk space:") \
    TEXT(Install, "Msg1", "Copy Program Files") \
    TEXT(Install, "Msg2", "Create Desktop Icon") \
    TEXT(Install, "Msg3", "Create Startmenu Shortcuts") \
    TEXT(Install, "Msg4", "Program will start right after Quillbox has been closed") \
    TEXT(Install, "Msg5", "Create Uninstaller Entry") \
    TEXT(Install, "Msg6", "Execute additional tasks") \
    TEXT(Install, "Ready", "Completed") \
    TEXT(Install, "Help", "Help") \
    TEXT(Install, "Homepage", "Homepage") \
    TEXT(Install, "Uninstall", "Uninstall") \
    TEXT(Page01, "Titel", "Welcome to the installation of|'" kTitle "'") \
    TEXT(Page01, "Msg1", "Quillbox will now install '" kTitle "' version " kVersion " on your computer.") \
    TEXT(Page01, "Msg2", "Click 'Next' to continue installation.") \
    TEXT(Page01, "Msg3", "Please close all other applications before continuing.") \
    TEXT(None, "", "") \
    TEXT(Page02, "Titel", "Licence Agreement") \
    TEXT(Page02, "Msg", "Please read the following information before continuing.") \
    TEXT(Page02, "AcceptYes", "I accept the agreement") \
    TEXT(Page02, "AcceptNo", "I do not accept the agreement") \
    TEXT(Page03, "Titel", "Setup Settings") \
    TEXT(Page03, "Msg", "Installation Directory, StartMenu Folder and Desktop Icon") \
    TEXT(Page03, "ProgDir", "Install program in this directory:") \
    TEXT(Page03, "MenuDir", "StartMenu folder for Program Shortcuts:") \
    TEXT(Page03, "NoStartMenu", "Create no startmenu entry.") \
    TEXT(Page03, "DesktopIcon", "Create a desktop icon") \
    TEXT(Page04, "Titel", "Information") \
    TEXT(Page04, "Msg", "A short description of the program") \
    TEXT(Page05, "Titel1", "Installation of|'" kTitle "'") \
    TEXT(Page05, "Titel2", "Installation finished") \
    TEXT(Page05, "Msg", "Click 'Install' to start installation!") \
    TEXT(Page05, "Install", "Install Program '" kTitle "'") \
    TEXT(Page05, "RunProg", "Start program after closing Quillbox.") \
    TEXT(Page05, "Ready", "Installation completed") \
    TEXT(Requester, "RQ1_Titel", "Select Start Menu Folder") \
    TEXT(Requester, "RQ1_Msg", "No valid start menu folder.") \
    TEXT(Requester, "RQ2_Titel", "Please select a directory") \
    TEXT(Requester, "RQ3_Titel", "Select Directory") \
    TEXT(Requester, "RQ3_User", "Current User") \
    TEXT(Requester, "RQ3_AllUsers", "All Users") \
    TEXT(Requester, "RQ4_Titel", "Quillbox - Warning") \
    TEXT(Requester, "RQ4_Msg", "Close Program '" kTitle "' first!") \
    TEXT(Requester, "RQ4_Msg2", "Then press OK!") \
    TEXT(Requester, "RQ5_Titel", "Associate File Extension") \
    TEXT(Requester, "RQ5_Msg", "Associate File Extension '$Extension' with the program?") \
    TEXT(Requester, "RQ6_Titel", "Error - Copy File") \
    TEXT(Requester, "RQ6_Msg", "Copying file(s) failed.") \
    TEXT(Requester, "RQ7_Titel", "Error - Login") \
    TEXT(Requester, "RQ7_Msg", "Login failed.") \
    TEXT(FileVersion, "Window", "Copy File") \
    TEXT(FileVersion, "FrameOld", "Current File Version") \
    TEXT(FileVersion, "FrameNew", "New File Version") \
    TEXT(FileVersion, "Msg", "Replace the current file with this file version?") \
    TEXT(FileVersion, "Version", "Version:") \
    TEXT(FileVersion, "Lang", "Language:") \
    TEXT(FileVersion, "Desc", "Description:") \
    TEXT(FileVersion, "NotAvailable", "--- not available ---") \
    TEXT(StartMenu, "IUpdater", "InternetUpdater") \
    TEXT(LoginAdmin, "Window", "Login as administrator") \
    TEXT(LoginAdmin, "User", "Username:") \
    TEXT(LoginAdmin, "Password", "Password:") \
    TEXT(Buttons, "Login", "Login") \
    TEXT(Buttons, "Next", "Next") \
    TEXT(Buttons, "Back", "Back") \
    TEXT(Buttons, "Apply", "Apply") \
    TEXT(Buttons, "Cancel", "Cancel") \
    TEXT(Buttons, "Change", "Change") \
    TEXT(Buttons, "Install", "Install") \
    TEXT(Buttons, "Finish", "Exit") \
    TEXT(Buttons, "Yes", "Yes") \
    TEXT(Buttons, "No", "No") \
    TEXT(Uninstaller, "Titel", "uninstall Program") \
    TEXT(Uninstaller, "Msg", "Program files And registry entries will be removed.") \
    TEXT(Uninstaller, "Version", "Version") \
    TEXT(Uninstaller, "UninstInfo", "Remove the following Program from your computer:") \
    TEXT(Uninstaller, "DelAll", "Delete all(!) files in the directory (including user files).") \
    TEXT(Uninstaller, "Error", "Uninstalling Program Not possible.") \
    TEXT(Uninstaller, "Status", "Uninstalling completed.") \
    TEXT(Uninstaller, "OK", "OK") \
    TEXT(Uninstaller, "Cancel", "Cancel") \
    TEXT(Uninstaller, "Ready", "Ready") \
    TEXT(Error, "Titel", "Quillbox - Error") \
    TEXT(Error, "Damaged", "The setup file is damaged or incomplete. Please download it again.") \
    TEXT(Error, "NoProduct", "This setup names no program to install. Please ask its publisher for a new one.") \
    TEXT(Error, "InstallDir", "The folder '$Path' cannot be used for the installation. Please choose another one.") \
    TEXT(Error, "Write", "Cannot write '$Path'. Check that the disk has room and that you may write there.") \
    TEXT(Error, "InUse", \
     "Cannot write '$Path': it is in use. Close the program that uses it and press Retry, or press Cancel " \
     "to replace the file when Windows starts again.") \
    TEXT(Error, "Space", "The drive $Path has too little room for the installation: $Size MB more are needed.") \
    TEXT(Error, "Path", "'$Path' is too long for Windows. Please choose a shorter installation folder.") \
    TEXT(Error, "Running", "Another setup or uninstaller of this program is running. Wait until it has ended.") \
    TEXT(Error, "Architecture", "This product is for 64-bit Windows. Please ask its publisher for its 64-bit setup.") \
    TEXT(Install, "Stop", "Stop the installation? What it has done so far will be undone.") \
    TEXT(Install, "RolledBack", "The installation was undone.") \
    TEXT(Page01, "CopyRight", "") \
    TEXT(Install, "ForAllUsers", "Install for every user of this computer? No: only for you.") \
    TEXT(Error, "Administrator", "Installing for every user needs administrator rights.") \
    TEXT(Error, "MachineWide", "This setup for you alone would change $Path, which all users share.")

// The keys and defaults one after the other, each ended by a zero byte: the table holds no address
// per text, and the program no relocation for one.
#define TEXT_STRINGS(group, key, defaultText) key "\0" defaultText "\0"
const char kTextStrings[] = QB_TEXT_TABLE(TEXT_STRINGS);
#define TEXT_GROUP(group, key, defaultText) Group::group,
const Group kTextGroups[kAllTextCount + 1] = {QB_TEXT_TABLE(TEXT_GROUP)};

const char* NextString(const char* text) { return text + strlen(text) + 1; }

// The key of a text; its default follows the key's zero byte.
const char* KeyOf(uint32_t number) {
    const char* key = kTextStrings;
    for (uint32_t i = 0; i < number; ++i) key = NextString(NextString(key));
    return key;
}

// The text between the markers goes in a piece at a time: a byte at a time, the table of every
// default took a reallocation every few bytes. Built into `text`, whose memory a table that is
// loaded again reuses.
void BuildDefault(Str& text, const char* pattern, const Str& title, const Str& version) {
    text.clear();
    for (const char* c = pattern; *c;) {
        const char* run = c;
        // The markers and the end are the only bytes below 3: one comparison a byte finds them.
        while ((uint8_t)*c > (uint8_t)kVersion[0]) ++c;
        text.Append(run, (uint32_t)(c - run));
        if (*c) text += *c++ == kTitle[0] ? title : version;
    }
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

const char* TextGroup(Text id) { return kGroupNames[(uint8_t)kTextGroups[(uint32_t)id]]; }
const char* TextKey(Text id) { return KeyOf((uint32_t)id); }

void TextTableCreate(TextTable& table, const Str& title, const Str& version) {
    // The keys are walked once: looking each up from the start costs the fuzzing of every reader
    // of language files a quarter of its time.
    const char* key = KeyOf(1);
    for (uint32_t number = 1; number <= kAllTextCount; ++number, key = NextString(NextString(key))) {
        BuildDefault(table.entries[number], NextString(key), title, version);
        if (SplitsLines(number)) BarsToLineFeeds(table.entries[number]);
    }
}

void TextTableLoad(TextTable& table, SettingsFile& settings, const Str& path, const Str& title, const Str& version) {
    SettingsOpen(settings, path);
    Group current = Group::None;
    const char* key = KeyOf(1);
    for (uint32_t number = 1; number <= kAllTextCount; ++number, key = NextString(NextString(key))) {
        const Group group = kTextGroups[number];
        if (group == Group::None) continue;
        // Texts of one group mostly follow each other: the group is looked up when it changes.
        if (group != current) SettingsGroup(settings, kGroupNames[(uint8_t)group]);
        current = group;
        // The default is built only for a text that the file lacks.
        Str& entry = table.entries[number];
        if (!SettingsFindString(settings, key, entry)) BuildDefault(entry, NextString(key), title, version);
        if (SplitsLines(number)) BarsToLineFeeds(entry);
    }
    SettingsClose(settings);
}

const Str& GetText(const TextTable& table, Text id) { return table.entries[(uint32_t)id]; }
