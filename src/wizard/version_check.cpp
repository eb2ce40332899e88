/*
 * Asks, in a small modal window, whether a file should replace the one already at its target,
 * showing for each file its version, language and description from its version resource.
 * GetFileVersionFacts loads version.dll for each call, resolves four functions, reads the whole
 * resource into a heap block and takes the strings from the string table of the first translation.
 * ShowVersionDialog gathers the facts of both files, builds the window from two identical frames
 * and fills their value fields. It returns the user's Yes or No through a bool that the command
 * handler writes.
 */
#include "wizard/version_check.h"

#include <windows.h>
#include <winver.h>

#include "base/file_system.h"
#include "base/text_ops.h"
#include "base/win_api.h"
#include "base/dialog.h"
#include "base/scoped.h"

namespace {

// The ids must stay in this order: AddFileFrame counts the three labels and three values on from a
// frame's id, and ShowFacts writes the version, language and description fields at versionId, +1
// and +2.
enum {
    OldFileFrame = 44, OldVersionLabel, OldLanguageLabel, OldDescriptionLabel,
    OldVersionValue, OldLanguageValue, OldDescriptionValue,
    ReplaceQuestion,
    NewFileFrame, NewVersionLabel, NewLanguageLabel, NewDescriptionLabel,
    NewVersionValue, NewLanguageValue, NewDescriptionValue,
    YesButton, NoButton,
};

// version.dll is looked up at run time, so that the setup program imports nothing but the core
// system libraries.
struct VersionApi {
    decltype(&GetFileVersionInfoSizeA) getSize = nullptr;
    decltype(&GetFileVersionInfoA) getInfo = nullptr;
    decltype(&VerQueryValueA) queryValue = nullptr;
    decltype(&VerLanguageNameA) languageName = nullptr;
};

// All four functions must resolve; a partial table returns false, and GetFileVersionFacts then
// reads nothing through it.
bool LoadVersionApi(HMODULE library, VersionApi& api) {
    api.getSize = LookUpFunction<decltype(api.getSize)>(library, "GetFileVersionInfoSizeA");
    api.getInfo = LookUpFunction<decltype(api.getInfo)>(library, "GetFileVersionInfoA");
    api.queryValue = LookUpFunction<decltype(api.queryValue)>(library, "VerQueryValueA");
    api.languageName = LookUpFunction<decltype(api.languageName)>(library, "VerLanguageNameA");
    return api.getSize && api.getInfo && api.queryValue && api.languageName;
}

// Builds the path "\StringFileInfo\<tableKey>\<name>". The value points into the version block, so
// it is copied into a Str before the caller frees the block. An absent entry gives an empty
// string.
Str QueryString(const VersionApi& api, const void* block, const char* tableKey, const char* name) {
    Str subBlock = Str("\\StringFileInfo\\") + tableKey + "\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (!api.queryValue(block, subBlock.c_str(), &value, &length) || !value) return Str();
    return Str((const char*)value);
}

// The strings are looked up under the first translation entry only.
void ReadFacts(const VersionApi& api, const void* block, FileVersionFacts& facts) {
    void* value = nullptr;
    UINT length = 0;
    // The translation table holds pairs of WORDs, language id then code page; fewer bytes than one
    // pair leaves every fact empty.
    if (!api.queryValue(block, "\\VarFileInfo\\Translation", &value, &length) || !value || length < 2 * sizeof(WORD))
        return;
    WORD languageId = ((const WORD*)value)[0], codePage = ((const WORD*)value)[1];
    char name[128] = {};
    api.languageName(languageId, name, sizeof name);
    facts.language = name;
    char tableKey[16];
    // Eight hex digits, language then code page, name the string table: language 0x0407 with code
    // page 0x04B0 gives "040704B0", which fits the 16-byte buffer.
    wsprintfA(tableKey, "%04X%04X", languageId, codePage);
    facts.version = QueryString(api, block, tableKey, "FileVersion");
    facts.description = QueryString(api, block, tableKey, "FileDescription");
}

bool ReadVersionInfo(const VersionApi& api, const Str& path, FileVersionFacts& facts) {
    DWORD unused = 0;
    // A size of zero means no version resource could be found or read, which ends the lookup with
    // empty facts.
    DWORD size = api.getSize(path.c_str(), &unused);
    if (!size) return false;
    void* block = malloc(size);
    // True once the block is read, even when ReadFacts finds no translation and leaves the facts
    // empty.
    bool read = block && api.getInfo(path.c_str(), 0, size, block);
    if (read) ReadFacts(api, block, facts);
    free(block);
    return read;
}

// Stands in for a missing version string, in local time: "2015-02-02  21:42".
Str CreationTimeText(const Str& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FILETIME local;
    SYSTEMTIME time;
    // Any failed step gives an empty string, so the version field then stays blank.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        !FileTimeToLocalFileTime(&data.ftCreationTime, &local) || !FileTimeToSystemTime(&local, &time))
        return Str();
    char text[32];
    wsprintfA(text, "%04u-%02u-%02u  %02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
    return Str(text);
}

// A frame with the three labels and three still empty value fields of one file; `frameId` is
// followed by the labels' and then the values' ids.
void AddFileFrame(HWND window, const TextTable& texts, int frameId, Text frameText, int top) {
    AddControl(window, frameId, "BUTTON", GetText(texts, frameText).c_str(), BS_GROUPBOX, 0, 10, top, 320, 85);
    const Text labels[3] = {Text::FileVersion_Version, Text::FileVersion_Lang, Text::FileVersion_Desc};
    for (int row = 0; row < 3; ++row)
        AddControl(window, frameId + 1 + row, "STATIC", GetText(texts, labels[row]).c_str(), SS_RIGHT, 0, 20,
                   top + 20 + 20 * row, 80, 15);
    for (int row = 0; row < 3; ++row)
        AddControl(window, frameId + 4 + row, "STATIC", "", SS_LEFT | SS_NOPREFIX, 0, 105, top + 20 + 20 * row, 215, 15);
}

void ShowFacts(HWND window, int versionId, const FileVersionFacts& facts, const Str& path, const TextTable& texts) {
    const Str& notAvailable = GetText(texts, Text::FileVersion_NotAvailable);
    SetDlgItemTextA(window, versionId, (facts.version.empty() ? CreationTimeText(path) : facts.version).c_str());
    SetDlgItemTextA(window, versionId + 1, (facts.language.empty() ? notAvailable : facts.language).c_str());
    SetDlgItemTextA(window, versionId + 2, (facts.description.empty() ? notAvailable : facts.description).c_str());
}

// Centred over the window that was active before, or at a fixed place when there was none; its
// caption stays on the screen.
void PlaceVersionWindow(HWND window, HWND over) {
    RECT own;
    GetWindowRect(window, &own);
    int x = 201, y = 130;
    RECT under;
    if (over && GetWindowRect(over, &under)) {
        // Centres the window over the other one: over a window 480 wide starting at 100, a window
        // 340 wide starts at 100 + (480 - 340) / 2 = 170.
        x = under.left + ((under.right - under.left) - (own.right - own.left)) / 2;
        y = under.top + ((under.bottom - under.top) - (own.bottom - own.top)) / 2;
    }
    // Over a small window near the screen's corner it would begin off the screen.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

const FontFace kQuestionFont = {"Arial", 8, true};

// Yes or No writes the answer into the bool that ShowVersionDialog passed as the context; any
// other id is left to the dialog by returning false.
bool OnVersionCommand(ModalDialog& dialog, int controlId, int) {
    if (controlId != YesButton && controlId != NoButton) return false;
    *(bool*)dialog.context = controlId == YesButton;
    return true;
}

}  // namespace

bool GetFileVersionFacts(const Str& path, FileVersionFacts& facts) {
    // Cleared first, so every failure path leaves empty facts.
    facts = FileVersionFacts();
    // A missing or empty file is not handed to the version functions.
    if (FileLengthOf(path) <= 0) return false;
    // The library is loaded for each call and released when `library` leaves scope.
    ScopedLibrary library(LoadLibraryA("version.dll"));
    if (!library.get()) return false;
    VersionApi api;
    return LoadVersionApi(library.get(), api) && ReadVersionInfo(api, path, facts);
}

bool ShowVersionDialog(const TextTable& texts, const Str& source, const Str& target) {
    FileVersionFacts current, offered;
    // The results are not checked: empty facts still fill the window, with the creation time
    // standing in for the version and a "not available" text for the others.
    GetFileVersionFacts(target, current);
    GetFileVersionFacts(source, offered);

    // Stays false unless Yes is pressed, so a window that cannot be created means keeping the
    // current file.
    bool replace = false;
    ModalDialog dialog;
    dialog.owner = GetActiveWindow();
    dialog.defaultId = YesButton;
    dialog.onCommand = OnVersionCommand;
    dialog.context = &replace;
    Str caption = " " + GetText(texts, Text::FileVersion_Window) + "  '" + FileNameOf(source) + "'";
    // A caption without the system menu: the window has no close box and ends only by its buttons.
    HWND window = CreateDialogWindow(caption.c_str(), 340, 236, WS_OVERLAPPED | WS_CAPTION, &dialog);
    if (!window) return false;
    // Placed before the controls are added, over the owner taken from the active window.
    PlaceVersionWindow(window, dialog.owner);
    AddFileFrame(window, texts, OldFileFrame, Text::FileVersion_FrameOld, 5);
    AddControl(window, ReplaceQuestion, "STATIC", GetText(texts, Text::FileVersion_Msg).c_str(), SS_LEFT, 0, 10, 100,
               320, 15, &kQuestionFont);
    AddFileFrame(window, texts, NewFileFrame, Text::FileVersion_FrameNew, 120);
    AddControl(window, YesButton, "BUTTON", GetText(texts, Text::Buttons_Yes).c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP,
               0, 100, 210, 60, 20);
    AddControl(window, NoButton, "BUTTON", GetText(texts, Text::Buttons_No).c_str(), BS_PUSHBUTTON | WS_TABSTOP, 0, 180,
               210, 60, 20);
    // The current file fills the upper frame and the offered file the lower one.
    ShowFacts(window, OldVersionValue, current, target, texts);
    ShowFacts(window, NewVersionValue, offered, source, texts);
    RunModalDialog(dialog);
    return replace;
}
