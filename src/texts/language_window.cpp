/*
 * Decides which language file the run uses, asking through a modal window when needed.
 * AskUserLanguage builds the window with a drop-down list and an OK button, fills the list in
 * entry order and preselects the first item. OnLanguageCommand maps the selected position back to
 * its entry's file when OK is pressed. ChooseLanguage tries the list size and the user's language
 * before asking.
 */
#include <windows.h>

#include "base/dialog.h"
#include "base/text_ops.h"
#include "texts/language_choice.h"

namespace {

enum { LanguageCombo = 42, LanguageOkButton = 43 };

struct LanguageWindow {
    const Str* list;
    Str answer;
};

bool OnLanguageCommand(ModalDialog& dialog, int controlId, int) {
    LanguageWindow& language = *(LanguageWindow*)dialog.context;
    // Closing the window ends the dialog with the answer still empty.
    if (controlId == kDialogClose) return true;
    if (controlId != LanguageOkButton) return false;
    // The combo position counts from 0 while entries count from 1, hence the + 1 below.
    LRESULT position = SendDlgItemMessageA(dialog.window, LanguageCombo, CB_GETCURSEL, 0, 0);
    if (position == CB_ERR) return false;
    language.answer = FieldOf(FieldOf(*language.list, '|', (uint32_t)position + 1), '#', 1);
    return true;
}

}  // namespace

Str AskUserLanguage(const Str& list) {
    LanguageWindow language = {&list, Str()};
    ModalDialog dialog;
    dialog.defaultId = LanguageOkButton;
    dialog.onCommand = OnLanguageCommand;
    dialog.context = &language;
    HWND window = CreateDialogWindow(" Quillbox", 140, 55, WS_OVERLAPPED | WS_CAPTION, &dialog);
    if (!window) return Str();
    HWND combo = AddControl(window, LanguageCombo, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                            WS_EX_CLIENTEDGE, 5, 5, 130, 200);
    AddControl(window, LanguageOkButton, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 40, 32, 60, 18);
    uint32_t entries = CountEntries(list);
    for (uint32_t i = 1; i <= entries; ++i)
        SendMessageA(combo, CB_INSERTSTRING, i - 1, (LPARAM)LanguageItemText(FieldOf(list, '|', i)).c_str());
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    RunModalDialog(dialog);
    return language.answer;
}

Str ChooseLanguage(int32_t& userLangId, const Str& list, bool mayAsk) {
    if (CountEntries(list) < 2) return SingleLanguageFile(list);
    // Only the low nine bits of the user's language ID are kept for the comparison with the list's
    // numbers.
    userLangId = GetUserDefaultLangID() & 0x1FF;
    Str match = MatchUserLanguage(list, userLangId);
    if (!match.empty()) return match;
    // Nobody to ask: the first language offered, as the window would preselect it.
    return mayAsk ? AskUserLanguage(list) : FieldOf(FieldOf(list, '|', 1), '#', 1);
}
