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

// Every window lays out in units of a pixel at 96 DPI, scaled to the DPI of the monitor it is on:
// positions, sizes and fonts.
// The window's DPI: GetDpiForWindow where the system has it (Windows 10 1607 on, looked up at run
// time), else its device context's, which older Windows keep at the one DPI of the system.
UINT WindowDpi(HWND window);
inline int Scaled(int units, UINT dpi) { return MulDiv(units, (int)dpi, 96); }

// A TrueType face: a raster one (MS Sans Serif, System) has a few sizes only and stays small at a
// high DPI.
struct FontFace {
    const char* face;
    BYTE points;
    bool bold;
};

// A hidden top-level window of the class with the given client size (in units) and caption,
// centred on the screen; null on failure.
HWND CreateCentredWindow(const char* className, const char* caption, int clientWidth, int clientHeight, DWORD style,
                         HWND owner);
// Creates a hidden window with the given client size (in units) and caption, centred on the screen,
// that reports to `dialog`; null on failure. The caller places it elsewhere when its window says so.
HWND CreateDialogWindow(const char* caption, int clientWidth, int clientHeight, DWORD style, ModalDialog* dialog);
// A child control placed in units of its parent's DPI, with a font of its own at that DPI (without
// a face: the dialog face, 8 points).
HWND AddControl(HWND parent, int id, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, const FontFace* font = nullptr);
// WM_DPICHANGED: the window takes the rectangle the system suggests and every control below it
// grows or shrinks with its font in the same measure.
void RelayOutForDpi(HWND window, LPARAM suggested);
// Destroys a window and the fonts its controls own.
void DestroyWindowAndFonts(HWND window);
// Shows the dialog, focuses its first control that takes Tab, and handles events until the handler
// ends it; then enables the owner again and destroys the window. False when the program's event
// queue ended (WM_QUIT), which is posted again for the loop outside.
bool RunModalDialog(ModalDialog& dialog);
// Takes every pending event of the program: input is dropped, everything else is dispatched, so
// that the windows repaint during a long step while clicks made meanwhile have no effect. WM_QUIT
// is posted again for the loop outside.
void DrainWindowEvents();
