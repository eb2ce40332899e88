#include "base/dialog.h"

#include "base/scoped.h"

namespace {

const char kDialogClass[] = "QuillboxDialog";

// Set while the handler runs: the dialog ends after it returns true.
struct DialogRun {
    ModalDialog* dialog;
    bool ended;
};

void Dispatch(HWND window, int controlId, int code) {
    DialogRun* run = (DialogRun*)GetWindowLongPtrA(window, GWLP_USERDATA);
    if (!run || run->ended || !run->dialog->onCommand) return;
    if (run->dialog->onCommand(*run->dialog, controlId, code)) run->ended = true;
}

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRun* run = (DialogRun*)GetWindowLongPtrA(window, GWLP_USERDATA);
    ModalDialog* dialog = run ? run->dialog : nullptr;
    switch (message) {
        case WM_CLOSE:
            Dispatch(window, kDialogClose, 0);
            return 0;
        case DM_GETDEFID:
            return dialog && dialog->defaultId ? MAKELRESULT(dialog->defaultId, DC_HASDEFID) : 0;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            // Esc comes as IDCANCEL, Enter without a default button as IDOK, neither from a control.
            if (id == IDCANCEL && !lParam) {
                if (dialog && dialog->cancelId) Dispatch(window, dialog->cancelId, BN_CLICKED);
                return 0;
            }
            if (lParam) Dispatch(window, id, HIWORD(wParam));
            return 0;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterDialogClass() {
    WNDCLASSA existing;
    if (GetClassInfoA(GetModuleHandleA(nullptr), kDialogClass, &existing)) return true;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DialogProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.hIcon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    windowClass.lpszClassName = kDialogClass;
    return RegisterClassA(&windowClass) != 0;
}

bool IsUserInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

}  // namespace

HWND CreateCentredWindow(const char* className, const char* caption, int clientWidth, int clientHeight, DWORD style,
                         HWND owner) {
    RECT frame = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return CreateWindowExA(WS_EX_CONTROLPARENT, className, caption, style, x, y, width, height, owner, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

HWND CreateDialogWindow(const char* caption, int clientWidth, int clientHeight, DWORD style, ModalDialog* dialog) {
    if (!RegisterDialogClass()) return nullptr;
    HWND window = CreateCentredWindow(kDialogClass, caption, clientWidth, clientHeight, style,
                                      dialog ? dialog->owner : nullptr);
    if (dialog) dialog->window = window;
    return window;
}

HWND AddControl(HWND parent, int id, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, HFONT font) {
    HWND control = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                   (HMENU)(INT_PTR)id, GetModuleHandleA(nullptr), nullptr);
    if (control) SendMessageA(control, WM_SETFONT, (WPARAM)(font ? font : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return control;
}

bool RunModalDialog(ModalDialog& dialog) {
    HWND window = dialog.window;
    if (!window) return true;
    DialogRun run = {&dialog, false};
    SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)&run);
    bool ownerWasEnabled = dialog.owner && !EnableWindow(dialog.owner, FALSE);
    ShowWindow(window, SW_SHOW);
    HWND first = GetNextDlgTabItem(window, nullptr, FALSE);
    if (first) SetFocus(first);

    bool queueLives = true;
    MSG message;
    while (!run.ended) {
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) {
            // The loop outside must see the end of the queue too.
            PostQuitMessage((int)message.wParam);
            queueLives = false;
            break;
        }
        if (IsUserInput(message.message) && message.hwnd != window && !IsChild(window, message.hwnd)) continue;
        if (IsDialogMessageA(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // Enabled before the window goes, so that the owner takes the activation back.
    if (ownerWasEnabled) EnableWindow(dialog.owner, TRUE);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    dialog.window = nullptr;
    return queueLives;
}

void DrainWindowEvents() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage((int)message.wParam);
            return;
        }
        if (IsUserInput(message.message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

HFONT CreatePointFont(const char* face, int points, bool bold) {
    int height = -MulDiv(points, GetDeviceCaps(ScopedScreenDC(GetDC(nullptr)).get(), LOGPIXELSY), 72);
    return CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}
