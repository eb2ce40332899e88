// The small windows of the setup (language choice, login, ...): a plain top-level window with
// child controls, and an event loop that belongs to it while it is open.
#pragma once
#include <windows.h>

// What the user did to a dialog: set by the window, read by its loop.
struct DialogEvents {
    bool closeRequested = false;
    int clickedId = 0;  // id of the push button that was clicked, 0 for none
};

// Creates a hidden, centred window with the given client size and caption; null on failure.
HWND CreateDialogWindow(const char* caption, int clientWidth, int clientHeight, DWORD style, DialogEvents* events);
// A child control; without a font of its own it takes the system's default GUI font.
HWND AddControl(HWND parent, int id, const char* className, const char* text, DWORD style, DWORD exStyle, int x, int y,
                int width, int height, HFONT font = nullptr);
// Handles the program's events until the dialog reports a click or a close request. Input meant
// for other windows is taken and dropped, so nothing else can be used meanwhile; painting goes on.
// False when the event queue ended (WM_QUIT).
bool WaitForDialogEvent(HWND dialog, DialogEvents& events);
// A font by face name, size in points and weight, as the display measures points.
HFONT CreatePointFont(const char* face, int points, bool bold);
