// The small windows of the setup (language choice, login, version comparison, start-menu chooser):
// a plain top-level window with child controls, run modally by one helper. While a dialog is open
// its owner is disabled, the dialog's loop takes every event of the program (input meant for other
// windows is dropped, everything else is dispatched), Tab and Shift+Tab move between the controls,
// Enter presses the default button and Esc the cancel button where there is one.
#pragma once
#include <windows.h>

// The control id that the handler receives for a close request (the close box, Alt+F4).
const int kDialogClose = -1;

struct ModalDialog {
    HWND window = nullptr;
    // Disabled while the dialog runs; may be null.
    HWND owner = nullptr;
    // The button that Enter presses, and the one that Esc presses (0: Esc does nothing).
    int defaultId = 0;
    int cancelId = 0;
    // Receives (control id, notification code) of each command of a control, and kDialogClose.
    // Returns true to end the dialog.
    bool (*onCommand)(ModalDialog& dialog, int controlId, int code) = nullptr;
    void* context = nullptr;
};

// A hidden top-level window of the class with the given client size and caption, centred on the
// screen; null on failure.
HWND CreateCentredWindow(const char* className, const char* caption, int clientWidth, int clientHeight, DWORD style,
                         HWND owner);
// Creates a hidden window with the given client size and caption, centred on the screen, that
// reports to `dialog`; null on failure. The caller places it elsewhere when its window says so.
HWND CreateDialogWindow(const char* caption, int clientWidth, int clientHeight, DWORD style, ModalDialog* dialog);
// A child control; without a font of its own it takes the system's default GUI font.
HWND AddControl(HWND parent, int id, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, HFONT font = nullptr);
// Shows the dialog, focuses its first control that takes Tab, and handles events until the handler
// ends it; then enables the owner again and destroys the window. False when the program's event
// queue ended (WM_QUIT), which is posted again for the loop outside.
bool RunModalDialog(ModalDialog& dialog);
// Takes every pending event of the program: input is dropped, everything else is dispatched, so
// that the windows repaint during a long step while clicks made meanwhile have no effect. WM_QUIT
// is posted again for the loop outside.
void DrainWindowEvents();
// A font by face name, size in points and weight, as the display measures points.
HFONT CreatePointFont(const char* face, int points, bool bold);
