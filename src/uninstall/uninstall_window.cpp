/*
 * Shows the uninstall window and drives one removal from it. RunUninstallWindow reports a failed
 * OpenUninstallation in a message box; otherwise it builds the controls and runs a modal dialog
 * whose OnCommand reaches the product and the texts through a WindowRun in dialog.context. On OK,
 * OnCommand waits until the product has ended, logs on an administrator when the installation
 * needs one, then calls Remove. Remove swaps the message and check box for a progress list that
 * RemoveProduct fills through onStep, and turns OK into Ready. The result returned is
 * kUninstallCancelled until the removal has run.
 */
#include "uninstall/uninstall_window.h"

#include <windows.h>
#include <setupapi.h>

#include "base/dialog.h"
#include "base/scoped.h"
#include "base/text_ops.h"
#include "setup/uninstall_data.h"
#include "integration/admin_login.h"

namespace {

enum ControlId {
    InfoLabel = 1,
    ProductLabel,
    MessageLabel,
    DeleteAllBox,
    ProgressList,
    StatusLabel,
    OkButton,
    CancelButton,
};

// The client area is 400 by 260; the controls keep 16-pixel margins, so a full-width control is
// 368 wide (16 + 368 + 16 = 400).
const int kWidth = 400, kHeight = 260;
const FontFace kProductFont = {"Microsoft Sans Serif", 8, true};

// Shared by RunUninstallWindow and OnCommand through dialog.context; it lives on
// RunUninstallWindow's stack for the whole modal run.
struct WindowRun {
    Uninstallation* product;
    const TextTable* texts;
    UninstallExit result;
    bool removed;  // the removal ran: OK is now Ready
};

// The start-menu link name when there is one, else the title.
Str ProductName(const Uninstallation& product) { return product.progLink.empty() ? product.title : product.progLink; }

// `context` is the list box handle that Remove stores in product.context; LB_ADDSTRING returns a
// negative error code on failure, so only a real index is scrolled into view.
void AddProgressLine(void* context, const Str& item) {
    HWND list = (HWND)context;
    LRESULT line = SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)item.c_str());
    if (line >= 0) SendMessageA(list, LB_SETTOPINDEX, (WPARAM)line, 0);
    DrainWindowEvents();
}

// Asks until the product no longer runs; false when the user chose Cancel.
bool WaitUntilProductEnded(const WindowRun& run, HWND window) {
    while (ProductIsRunning(*run.product)) {
        Str text = ProductRunningText(*run.texts, *run.product);
        if (MessageBoxA(window, text.c_str(), GetText(*run.texts, Text::Uninstaller_Titel).c_str(),
                        MB_OKCANCEL | MB_ICONWARNING) != IDOK)
            return false;
    }
    return true;
}

void Remove(WindowRun& run, HWND window) {
    // Read before the check box is hidden, since it decides whether the user's files below ProgDir
    // go too.
    bool deleteAll = SendDlgItemMessageA(window, DeleteAllBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    // Both buttons are disabled first, so clicks made while the progress list updates produce no
    // second removal.
    EnableWindow(GetDlgItem(window, OkButton), FALSE);
    EnableWindow(GetDlgItem(window, CancelButton), FALSE);
    ShowWindow(GetDlgItem(window, MessageLabel), SW_HIDE);
    ShowWindow(GetDlgItem(window, DeleteAllBox), SW_HIDE);
    HWND list = GetDlgItem(window, ProgressList);
    // The list lies over the area of the hidden message and check box (y from 66 down to 210).
    ShowWindow(list, SW_SHOW);
    DrainWindowEvents();

    run.product->onStep = AddProgressLine;
    run.product->context = list;
    run.result = RemoveProduct(*run.product, deleteAll);
    // Cleared so that later calls of RemoveProduct do not write into this window's list.
    run.product->onStep = nullptr;
    run.removed = true;

    // Only kUninstallCannotRemove shows the error text; refused entries and a needed restart still
    // show the normal status.
    Text end = run.result == kUninstallCannotRemove ? Text::Uninstaller_Error : Text::Uninstaller_Status;
    SetDlgItemTextA(window, StatusLabel, GetText(*run.texts, end).c_str());
    ShowWindow(GetDlgItem(window, StatusLabel), SW_SHOW);
    ShowWindow(GetDlgItem(window, CancelButton), SW_HIDE);
    HWND ready = GetDlgItem(window, OkButton);
    SetWindowTextA(ready, GetText(*run.texts, Text::Uninstaller_Ready).c_str());
    EnableWindow(ready, TRUE);
    SetFocus(ready);
}

bool OnCommand(ModalDialog& dialog, int controlId, int) {
    WindowRun& run = *(WindowRun*)dialog.context;
    // After the removal, Cancel is hidden and only OK, now labelled Ready, or the close box end
    // the run.
    if (run.removed) return controlId == OkButton || controlId == kDialogClose;
    if (controlId == CancelButton || controlId == kDialogClose) return true;
    if (controlId != OkButton) return false;
    // Declining the running-product prompt ends the run like Cancel, with nothing removed.
    if (!WaitUntilProductEnded(run, dialog.window)) return true;
    // An installation that needed an administrator's login is removed under one again.
    ScopedHandle token;
    // The logon is only asked for when the installation needed one and this identity is not an
    // administrator; a failed or closed logon ends the run with nothing removed.
    if (run.product->loginAdmin && !IsAdministrator()) {
        if (!LogonThroughWindow(*run.texts, dialog.window, token)) return true;
    }
    Remove(run, dialog.window);
    // Reverted only after Remove, so the whole removal runs under the logged-on identity; the
    // token is released when `token` leaves scope.
    if (token.valid()) RevertToSelf();
    // False keeps the window open so the user sees the end status and presses Ready.
    return false;
}

}  // namespace

void LoadUninstallTexts(TextTable& texts, Uninstallation& product) {
    TextTableCreate(texts, product.title, product.version);
    if (product.data.isOpen) ReadUninstallTexts(product.data, texts);
}

Str ProductRunningText(const TextTable& texts, const Uninstallation& product) {
    return ReplaceAll(GetText(texts, Text::Requester_RQ4_Msg), "$Titel", ProductName(product)) + "\n" +
           GetText(texts, Text::Requester_RQ4_Msg2);
}

UninstallExit RunUninstallWindow(Uninstallation& product, UninstallExit opened) {
    TextTable texts;
    LoadUninstallTexts(texts, product);
    const Str& caption = GetText(texts, Text::Uninstaller_Titel);
    if (opened != kUninstallDone) {
        // kUninstallAnotherRun gets its own text; every other refusal gets the general error, and
        // `opened` is returned unchanged.
        const Text why = opened == kUninstallAnotherRun ? Text::Error_Running : Text::Uninstaller_Error;
        MessageBoxA(nullptr, GetText(texts, why).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        return opened;
    }
    // The result starts as cancelled, so every exit before Remove runs reports
    // kUninstallCancelled.
    WindowRun run = {&product, &texts, kUninstallCancelled, false};
    ModalDialog dialog;
    dialog.defaultId = OkButton;
    dialog.cancelId = CancelButton;
    dialog.onCommand = OnCommand;
    dialog.context = &run;
    HWND window = CreateDialogWindow(caption.c_str(), kWidth, kHeight, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU,
                                     &dialog);
    if (!window) return kUninstallCancelled;
    Str productLine = ProductName(product);
    // For example, the name "Editor" with version "1.2" gives "Editor    Version 1.2" when the
    // version text is "Version".
    if (!product.version.empty())
        productLine += "    " + GetText(texts, Text::Uninstaller_Version) + " " + product.version;
    AddControl(window, InfoLabel, "STATIC", GetText(texts, Text::Uninstaller_UninstInfo).c_str(), SS_NOPREFIX, 0, 16,
               14, 368, 16);
    AddControl(window, ProductLabel, "STATIC", productLine.c_str(), SS_NOPREFIX, 0, 32, 36, 352, 18,
               &kProductFont);
    AddControl(window, MessageLabel, "STATIC", GetText(texts, Text::Uninstaller_Msg).c_str(), SS_NOPREFIX, 0, 16, 66,
               368, 32);
    AddControl(window, DeleteAllBox, "BUTTON", GetText(texts, Text::Uninstaller_DelAll).c_str(),
               BS_AUTOCHECKBOX | BS_MULTILINE | WS_TABSTOP, 0, 16, 104, 368, 32);
    HWND list = AddControl(window, ProgressList, "LISTBOX", "", WS_VSCROLL | WS_HSCROLL | LBS_NOINTEGRALHEIGHT,
                           WS_EX_CLIENTEDGE, 16, 66, 368, 144);
    ShowWindow(list, SW_HIDE);
    HWND status = AddControl(window, StatusLabel, "STATIC", "", SS_NOPREFIX, 0, 16, 227, 200, 16);
    ShowWindow(status, SW_HIDE);
    AddControl(window, OkButton, "BUTTON", GetText(texts, Text::Uninstaller_OK).c_str(),
               BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 224, 222, 76, 24);
    AddControl(window, CancelButton, "BUTTON", GetText(texts, Text::Uninstaller_Cancel).c_str(),
               BS_PUSHBUTTON | WS_TABSTOP, 0, 308, 222, 76, 24);
    // When the dialog run fails, a removal that already happened still reports its own result.
    if (!RunModalDialog(dialog)) return run.removed ? run.result : kUninstallCancelled;
    // Files that were in use go when Windows next starts: the system's own prompt says so.
    if (run.result == kUninstallRestartNeeded) SetupPromptReboot(nullptr, nullptr, FALSE);
    return run.result;
}
