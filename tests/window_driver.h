// Drives the windows and message boxes of another process, as a user would: find a window by its
// caption, read texts, press buttons by control id.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// A visible top-level window with this caption (and class, when given) whose controls exist.
HWND WaitForWindow(const std::string& caption, const char* className = nullptr, DWORD timeoutMs = 20000);

struct MessageBoxSeen {
    HWND window = nullptr;
    std::string caption;
    std::string text;
};
// The next message box on the desktop; false when none appears in time.
bool WaitForMessageBox(MessageBoxSeen& box, DWORD timeoutMs = 20000);
// Presses a button of a message box (IDOK, IDCANCEL, ...).
void Answer(const MessageBoxSeen& box, int buttonId);
// True when the process ends in time and shows no message box before.
bool EndsWithoutMessageBox(HANDLE process, DWORD timeoutMs = 20000);

// A control at any depth below `window` (inside its panels too); null for none.
HWND DescendantById(HWND window, int id);

std::string TextOf(HWND window);
std::string ControlText(HWND dialog, int id);
void SetControlText(HWND dialog, int id, const std::string& text);
// Posts the click, so that a box the click opens does not block the caller.
void Click(HWND dialog, int id);
// The items of a combo box or a list box (read in their wide form: the narrow one crosses
// processes badly).
std::vector<std::string> ComboItems(HWND combo);
std::vector<std::string> ListItems(HWND list);
void Close(HWND window);
// Presses and releases a key (with Shift held) for the foreground window.
void Key(WORD key, bool shift = false);
// The control that has the keyboard focus on the thread of `window`, as its id; 0 for none.
int FocusedId(HWND window);
