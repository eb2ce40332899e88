/*
 * Connects the installer's InstallUi callbacks to the interactive wizard. Progress lines and bar
 * values go to the Install page's list box and progress bar. Questions become message boxes, the
 * version window or an administrator login, and errors become error boxes. Every callback gets the
 * WizardUi as its context and reads the window handles from it at each call.
 */
#include "wizard/wizard_ui.h"

#include <commctrl.h>

#include "base/dialog.h"
#include "integration/admin_login.h"
#include "wizard/version_check.h"

namespace {

WizardUi& WizardOf(void* context) { return *(WizardUi*)context; }

void AddLine(void* context, const Str& line) {
    HWND list = WizardOf(context).progressList;
    // Before the wizard hands over its list the handle is null and the line is dropped.
    if (list) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)line.c_str());
}

void ReplaceLine(void* context, uint32_t item, const Str& line) {
    HWND list = WizardOf(context).progressList;
    if (!list) return;
    // A list box has no message to change an item's text, so the item at `item` is deleted and the
    // new text is inserted at the same index.
    SendMessageA(list, LB_DELETESTRING, item, 0);
    SendMessageA(list, LB_INSERTSTRING, item, (LPARAM)line.c_str());
}

void SetRange(void* context, uint32_t maximum) {
    HWND bar = WizardOf(context).progressBar;
    if (bar) SendMessageA(bar, PBM_SETRANGE32, 0, (LPARAM)maximum);
}

void SetPosition(void* context, uint32_t position) {
    HWND bar = WizardOf(context).progressBar;
    if (bar) SendMessageA(bar, PBM_SETPOS, (WPARAM)position, 0);
}

void Drain(void*) { DrainWindowEvents(); }

int Box(const QuestionText& details, UINT type) {
    return MessageBoxA(GetActiveWindow(), details.text.c_str(), details.caption.c_str(), type);
}

bool Answer(void* context, Question question, const QuestionText& details) {
    SetupState& state = *WizardOf(context).state;
    switch (question) {
        // The default button is Cancel; only OK lets the run continue.
        case Question::ProductRunning: return Box(details, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDCANCEL;
        case Question::ReplaceExistingFile: return ShowVersionDialog(state.run.texts, details.source, details.target);
        case Question::TakeAssociation:
        case Question::ForAllUsers: return Box(details, MB_YESNO | MB_ICONQUESTION) == IDYES;
        case Question::LogOnAsAdministrator: return OfferLogin(state, GetActiveWindow());
        case Question::RetryFileInUse: return Box(details, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
    }
    // A question not handled above counts as No.
    return false;
}

void ShowError(void*, const Str& caption, const Str& text) {
    MessageBoxA(GetActiveWindow(), text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace

const InstallUi& MakeWizardUi(WizardUi& wizard, SetupState& state) {
    wizard.state = &state;
    wizard.ui = {&wizard, AddLine, ReplaceLine, SetRange, SetPosition, Drain, Answer, ShowError};
    return wizard.ui;
}
