/*
 * A minimal modal-window toolkit without dialog resources. CreateDialogWindow registers one window
 * class once, creates a centered window of a given client size and stores a DialogEvents pointer
 * in its user data. DialogProc records a close request or a button click into that structure
 * instead of acting on it. WaitForDialogEvent pumps messages until one of those is recorded,
 * ignoring user input aimed at other windows so the dialog behaves modally.
 */
#include "wizard/dialog.h"

namespace {

const char kDialogClass[] = "QuillboxDialog";

LRESULT CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is set only after CreateWindowExA returns, so the messages sent during creation
    // see null.
    DialogEvents* events = (DialogEvents*)GetWindowLongPtrA(window, GWLP_USERDATA);
    switch (message) {
        case WM_CLOSE:
            if (events) events->closeRequested = true;
            // Returning 0 keeps the window; the caller decides what a close request means.
            return 0;
        case WM_COMMAND:
            // A non-zero lParam means the command came from a control, not a menu or accelerator.
            if (events && lParam && HIWORD(wParam) == BN_CLICKED) events->clickedId = LOWORD(wParam);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterDialogClass() {
    WNDCLASSA existing;
    // Registered once per module; later calls reuse the class.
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

HWND CreateDialogWindow(const char* caption, int clientWidth, int clientHeight, DWORD style, DialogEvents* events) {
    if (!RegisterDialogClass()) return nullptr;
    RECT frame = {0, 0, clientWidth, clientHeight};
    // Turns the client size into the outer frame size for this style, which adds the borders and
    // caption.
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2, y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND window = CreateWindowExA(0, kDialogClass, caption, style, x, y, width, height, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window) SetWindowLongPtrA(window, GWLP_USERDATA, (LONG_PTR)events);
    return window;
}

HWND AddControl(HWND parent, int id, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, HFONT font) {
    HWND control = CreateWindowExA(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                   (HMENU)(INT_PTR)id, GetModuleHandleA(nullptr), nullptr);
    if (control) SendMessageA(control, WM_SETFONT, (WPARAM)(font ? font : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    return control;
}

bool WaitForDialogEvent(HWND dialog, DialogEvents& events) {
    // Cleared first so an event from an earlier wait is not reported again.
    events.closeRequested = false;
    events.clickedId = 0;
    MSG message;
    while (!events.closeRequested && !events.clickedId) {
        // False on WM_QUIT or an error; the window is left as it is.
        if (GetMessageA(&message, nullptr, 0, 0) <= 0) return false;
        // Keyboard and mouse input for windows outside this dialog is dropped, which makes the
        // dialog modal within the thread.
        if (IsUserInput(message.message) && message.hwnd != dialog && !IsChild(dialog, message.hwnd)) continue;
        if (IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return true;
}

HFONT CreatePointFont(const char* face, int points, bool bold) {
    HDC screen = GetDC(nullptr);
    // A negative height asks for the character height in pixels: 8 points at 96 dpi gives
    // -MulDiv(8, 96, 72) = -11. The caller owns the returned font.
    int height = -MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face);
}
