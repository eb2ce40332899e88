#include <windows.h>

#include "setup/text_ops.h"
#include "texts/language_choice.h"
#include "wizard/dialog.h"

namespace {

enum { LanguageCombo = 42, LanguageOkButton = 43 };

}  // namespace

Str AskUserLanguage(const Str& list) {
    DialogEvents events;
    HWND window = CreateDialogWindow(" Quillbox", 140, 55, WS_OVERLAPPED | WS_CAPTION, &events);
    if (!window) return Str();
    HWND combo = AddControl(window, LanguageCombo, "COMBOBOX", "", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VSCROLL,
                            WS_EX_CLIENTEDGE, 5, 5, 130, 200);
    AddControl(window, LanguageOkButton, "BUTTON", "OK", BS_PUSHBUTTON | WS_TABSTOP, 0, 40, 32, 60, 18);
    uint32_t entries = CountEntries(list);
    for (uint32_t i = 1; i <= entries; ++i)
        SendMessageA(combo, CB_INSERTSTRING, i - 1, (LPARAM)LanguageItemText(FieldOf(list, '|', i)).c_str());
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    ShowWindow(window, SW_SHOW);

    Str answer;
    while (WaitForDialogEvent(window, events) && !events.closeRequested) {
        if (events.clickedId != LanguageOkButton) continue;
        LRESULT position = SendMessageA(combo, CB_GETCURSEL, 0, 0);
        if (position == CB_ERR) continue;
        answer = FieldOf(FieldOf(list, '|', (uint32_t)position + 1), '#', 1);
        break;
    }
    DestroyWindow(window);
    return answer;
}

Str ChooseLanguage(SetupState& state, const Str& list) {
    if (CountEntries(list) < 2) return SingleLanguageFile(list);
    state.UserLangId = GetUserDefaultLangID() & 0x1FF;
    Str match = MatchUserLanguage(list, state.UserLangId);
    return match.empty() ? AskUserLanguage(list) : match;
}
