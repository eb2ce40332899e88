// TextTable: every text that the setup shows, and those it hands on to the uninstaller, with their
// English defaults; a language file may override any of them.
#pragma once
#include <stdint.h>

#include "base/settings_file.h"
#include "base/str.h"

// Entries are numbered as the language files and the uninstaller know them. Number 17 is unused.
enum class Text : uint8_t {
    Install_Window = 1, Install_Msg0, Install_Msg1, Install_Msg2, Install_Msg3, Install_Msg4, Install_Msg5,
    Install_Msg6, Install_Ready, Install_Help, Install_Homepage, Install_Uninstall,
    Page01_Titel, Page01_Msg1, Page01_Msg2, Page01_Msg3,
    Page02_Titel = 18, Page02_Msg, Page02_AcceptYes, Page02_AcceptNo,
    Page03_Titel, Page03_Msg, Page03_ProgDir, Page03_MenuDir, Page03_NoStartMenu, Page03_DesktopIcon,
    Page04_Titel, Page04_Msg,
    Page05_Titel1, Page05_Titel2, Page05_Msg, Page05_Install, Page05_RunProg, Page05_Ready,
    Requester_RQ1_Titel, Requester_RQ1_Msg, Requester_RQ2_Titel, Requester_RQ3_Titel, Requester_RQ3_User,
    Requester_RQ3_AllUsers, Requester_RQ4_Titel, Requester_RQ4_Msg, Requester_RQ4_Msg2, Requester_RQ5_Titel,
    Requester_RQ5_Msg, Requester_RQ6_Titel, Requester_RQ6_Msg, Requester_RQ7_Titel, Requester_RQ7_Msg,
    FileVersion_Window, FileVersion_FrameOld, FileVersion_FrameNew, FileVersion_Msg, FileVersion_Version,
    FileVersion_Lang, FileVersion_Desc, FileVersion_NotAvailable,
    StartMenu_IUpdater,
    LoginAdmin_Window, LoginAdmin_User, LoginAdmin_Password,
    Buttons_Login, Buttons_Next, Buttons_Back, Buttons_Apply, Buttons_Cancel, Buttons_Change, Buttons_Install,
    Buttons_Finish, Buttons_Yes, Buttons_No,
    Uninstaller_Titel, Uninstaller_Msg, Uninstaller_Version, Uninstaller_UninstInfo, Uninstaller_DelAll,
    Uninstaller_Error, Uninstaller_Status, Uninstaller_OK, Uninstaller_Cancel, Uninstaller_Ready,
    // The failures that end a run; "$Path" stands for the file or folder concerned, "$Size" for
    // the megabytes that a drive lacks.
    Error_Titel, Error_Damaged, Error_NoProduct, Error_InstallDir, Error_Write, Error_InUse, Error_Space,
    Error_Path, Error_Running, Error_Architecture,
    // An installation undone: the question before Cancel undoes it, and what the last page says.
    Install_Stop, Install_RolledBack,
    // The welcome page's copyright line; empty unless the language file gives one.
    Page01_CopyRight,
};

// The texts that the language files and the uninstaller know by number.
const uint32_t kTextCount = 82;
// With the texts of the failures that end a run, of an installation undone and the copyright line.
const uint32_t kAllTextCount = kTextCount + 13;

struct TextTable {
    Str entries[kAllTextCount + 1];  // position 0 is not used
};

// The group and key that name an entry in a language file; empty for the unused number.
const char* TextGroup(Text id);
const char* TextKey(Text id);

// Fills every entry with its default, the built ones composed from the product title and version.
void TextTableCreate(TextTable& table, const Str& title, const Str& version);
// Loads the table from the language file at `path`: present keys override the defaults one by one.
void TextTableLoad(TextTable& table, SettingsFile& settings, const Str& path, const Str& title, const Str& version);
const Str& GetText(const TextTable& table, Text id);
