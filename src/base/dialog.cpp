/*
 * Builds modal dialogs from plain windows of one registered class: CreateDialogWindow makes a
 * centred window scaled to its DPI, AddControl adds scaled child controls each given its own font,
 * and RunModalDialog runs a local message loop until the dialog's onCommand handler returns true.
 * While the loop runs, a DialogRun on its stack is reached through the window's GWLP_USERDATA,
 * which is how DialogProc routes commands to the handler. Fonts belong to the controls and are
 * deleted when the window is destroyed through DestroyWindowAndFonts. A DPI change moves and
 * resizes the window as Windows suggests and rescales each control and its font.
 */
#include "base/dialog.h"

#include "base/scoped.h"
#include "base/win_api.h"

namespace {

const char kDialogClass[] = "QuillboxDialog";
const FontFace kDialogFace = {"MS Shell Dlg", 8, false};

// Set while the handler runs: the dialog ends after it returns true.
struct DialogRun {
    // Valid only while RunModalDialog runs; the pointer is cleared from the window before it
    // returns.
    ModalDialog* dialog;
    bool ended;
};

void Dispatch(HWND window, int controlId, int code) {
    DialogRun* run = (DialogRun*)GetWindowLongPtrA(window, GWLP_USERDATA);
    // Once the handler has ended the dialog, further commands still in the queue are dropped.
    if (!run || run->ended || !run->dialog->onCommand) return;
    if (run->dialog->onCommand(*run->dialog, controlId, code)) run->ended = true;
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRun* run = (DialogRun*)GetWindowLongPtrA(window, GWLP_USERDATA);
    ModalDialog* dialog = run ? run->dialog : nullptr;
    switch (message) {
        case WM_CLOSE:
            Dispatch(window, kDialogClose, 0);
            // Returning 0 keeps DefWindowProc from destroying the window, so the handler decides
            // whether closing ends the dialog.
            return 0;
        case WM_DPICHANGED:
            RelayOutForDpi(window, lParam);
            return 0;
        case DM_GETDEFID:
            // IsDialogMessage asks this to learn which button Enter presses; 0 means no default
            // button.
            return dialog && dialog->defaultId ? MAKELRESULT(dialog->defaultId, DC_HASDEFID) : 0;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            // Esc comes as IDCANCEL, Enter without a default button as IDOK, neither from a control.
            if (id == IDCANCEL && !lParam) {
                if (dialog && dialog->cancelId) Dispatch(window, dialog->cancelId, BN_CLICKED);
                return 0;
            }
            // Only commands from controls reach the handler, so Enter with no default button and
            // menu commands are ignored.
            if (lParam) Dispatch(window, id, HIWORD(wParam));
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterDialogClass() {
    WNDCLASSA existing;
    // Makes repeated calls return at once once the class exists in this module.
    if (GetClassInfoA(GetModuleHandleA(nullptr), kDialogClass, &existing)) return true;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DialogProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    // The window icon is resource 1 of the running program.
    windowClass.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    windowClass.lpszClassName = kDialogClass;
    return RegisterClassA(&windowClass) != 0;
}

bool IsUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

HFONT CreatePointFont(const FontFace& font, UINT dpi) {
    LOGFONTA face = {};
    // A negative height asks for the character height; 8 points at 96 DPI is -MulDiv(8, 96, 72) =
    // -11, as MulDiv rounds.
    face.lfHeight = -MulDiv(font.points, (int)dpi, 72);
    face.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    face.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(face.lfFaceName, font.face, LF_FACESIZE);
    return CreateFontIndirectA(&face);
}

// The measure of a DPI change, as the client width before and after it.
struct Rescale {
    int from, to;
};

BOOL CALLBACK RescaleControl(HWND control, LPARAM context) {
    const Rescale& scale = *(const Rescale*)context;
    RECT area;
    GetWindowRect(control, &area);
    // Converts screen coordinates to the parent's client coordinates, which MoveWindow expects for
    // a child.
    MapWindowPoints(nullptr, GetParent(control), (POINT*)&area, 2);
    // Each edge is scaled, so that controls that met still meet.
    int left = MulDiv(area.left, scale.to, scale.from), top = MulDiv(area.top, scale.to, scale.from);
    MoveWindow(control, left, top, MulDiv(area.right, scale.to, scale.from) - left,
               MulDiv(area.bottom, scale.to, scale.from) - top, TRUE);
    HFONT font = (HFONT)SendMessageA(control, WM_GETFONT, 0, 0);
    LOGFONTA face;
    if (font && GetObjectA(font, sizeof face, &face)) {
        face.lfHeight = MulDiv(face.lfHeight, scale.to, scale.from);
        // A scaled copy of the font is set first and only then is the old one deleted, so the
        // control always holds a live font.
        SendMessageA(control, WM_SETFONT, (WPARAM)CreateFontIndirectA(&face), TRUE);
        DeleteObject(font);
    }
    return TRUE;
}

BOOL CALLBACK ReleaseFont(HWND control, LPARAM) {
    // EnumChildWindows also reaches nested controls, so every descendant's font is deleted.
    DeleteObject((HGDIOBJ)SendMessageA(control, WM_GETFONT, 0, 0));
    return TRUE;
}

}  // namespace

UINT WindowDpi(HWND window) {
    // GetDpiForWindow is looked up at run time; without it, or when it returns 0, the DPI of the
    // screen is used.
    auto dpiForWindow = LookUpFunction<UINT(WINAPI*)(HWND)>(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
    UINT dpi = dpiForWindow ? dpiForWindow(window) : 0;
    return dpi ? dpi : (UINT)GetDeviceCaps(ScopedScreenDC(GetDC(nullptr)).get(), LOGPIXELSY);
}

HWND CreateCentredWindow(const char* className, const char* caption, int clientWidth, int clientHeight, DWORD style,
                         HWND owner) {
    // Made first at a size larger than any frame, so that its frame and DPI can be measured.
    HWND window = CreateWindowExA(WS_EX_CONTROLPARENT, className, caption, style, 0, 0, 400, 400, owner, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) return nullptr;
    UINT dpi = WindowDpi(window);
    RECT frame, client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    // The frame's share is the window width minus the client width; the scaled client size is
    // added to it.
    int width = Scaled(clientWidth, dpi) + frame.right - frame.left - client.right;
    int height = Scaled(clientHeight, dpi) + frame.bottom - frame.top - client.bottom;
    // Centred on the primary screen; a window larger than the screen gets a negative origin.
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
}

HWND CreateDialogWindow(const char* caption, int clientWidth, int clientHeight, DWORD style, ModalDialog* dialog) {
    if (!RegisterDialogClass()) return nullptr;
    HWND window = CreateCentredWindow(kDialogClass, caption, clientWidth, clientHeight, style,
                                      dialog ? dialog->owner : nullptr);
    // RunModalDialog takes the window from here; a null window makes it return without running.
    if (dialog) dialog->window = window;
    return window;
}

HWND AddControl(HWND parent, int id, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, const FontFace* font) {
    UINT dpi = WindowDpi(parent);
    // Positions and sizes are given at 96 DPI and scaled by the parent's DPI.
    HWND control = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, Scaled(x, dpi),
                                   Scaled(y, dpi), Scaled(width, dpi), Scaled(height, dpi), parent, (HMENU)(INT_PTR)id,
                                   GetModuleHandleA(nullptr), nullptr);
    if (!control) return nullptr;
    HFONT made = CreatePointFont(font ? *font : kDialogFace, dpi);
    SendMessageA(control, WM_SETFONT, (WPARAM)made, TRUE);
    // A window that keeps no font (a panel) leaves it to nobody.
    if ((HFONT)SendMessageA(control, WM_GETFONT, 0, 0) != made) DeleteObject(made);
    return control;
}

void RelayOutForDpi(HWND window, LPARAM suggested) {
    RECT before, after;
    GetClientRect(window, &before);
    const RECT& place = *(const RECT*)suggested;
    SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(window, &after);
    // Only widths are compared, so one ratio scales both axes of every control.
    Rescale scale = {before.right, after.right};
    // A zero width before would divide by zero, and an unchanged width needs no rescaling.
    if (scale.from > 0 && scale.from != scale.to) EnumChildWindows(window, RescaleControl, (LPARAM)&scale);
}

void DestroyWindowAndFonts(HWND window) {
    EnumChildWindows(window, ReleaseFont, 0);
    DestroyWindow(window);
}

bool RunModalDialog(ModalDialog& dialog) {
    HWND window = dialog.window;
    if (!window) return true;
    DialogRun run = {&dialog, false};
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)&run);
    // EnableWindow returns nonzero when the window was already disabled, so the owner is enabled
    // again later only if it was enabled before.
    bool ownerWasEnabled = dialog.owner && !EnableWindow(dialog.owner, FALSE);
    ShowWindow(window, SW_SHOW);
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    if (first) SetFocus(first);

    bool queueLives = true;
    MSG message;
    while (!run.ended) {
        // GetMessage gives 0 for WM_QUIT and -1 on error; either ends this loop.
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
            // The loop outside must see the end of the queue too.
            PostQuitMessage((int)message.wParam);
            queueLives = false;
            break;
        }
        // Keyboard and mouse input aimed at any window outside the dialog, the owner included, is
        // dropped.
        if (IsUserInput(message.message) && message.hwnd != window && !IsChild(window, message.hwnd)) continue;
        // IsDialogMessage handles Tab, the arrows, Enter and Esc, turning the last two into
        // WM_COMMAND.
        if (IsDialogMessageA(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Enabled before the window goes, so that the owner takes the activation back.
    if (ownerWasEnabled) EnableWindow(dialog.owner, TRUE);
    // Cleared before destroying, so messages sent during destruction find no DialogRun.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindowAndFonts(window);
    dialog.window = nullptr;
    // False tells the caller that the quit message was seen and posted again.
    return queueLives;
}

// Dispatches only what is already queued, without waiting, and drops user input so that it is not
// acted on later.
void DrainWindowEvents() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The quit is posted again so the caller's own loop still sees it, and draining stops
            // there.
            PostQuitMessage((int)message.wParam);
            return;
        }
        if (IsUserInput(message.message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}
