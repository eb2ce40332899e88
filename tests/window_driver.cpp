/*
 * Drives another process's windows from a test. It polls the desktop every 20 ms until a timeout,
 * to find a shown top-level window by caption or a message-box dialog, and pauses briefly once one
 * is found. Each search passes a small struct through the LPARAM of EnumWindows or
 * EnumChildWindows; the callback fills its found field and returns FALSE to stop. Later helpers
 * take the found handle and read or set control text, post clicks and closes, or inject keys.
 */
#include "window_driver.h"

namespace {

bool HasChildren(HWND window) { return GetWindow(window, GW_CHILD) != nullptr; }

struct BoxSearch {
    HWND found = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    // A match needs this dialog class, visibility and a child with id 0xFFFF; WaitForMessageBox
    // later reads its text from that child.
    if (!strcmp(className, "#32770") && IsWindowVisible(window) && GetDlgItem(window, 0xFFFF)) {
        ((BoxSearch*)context)->found = window;
        // Returning FALSE stops EnumWindows, so the first match in enumeration order is the one
        // reported.
        return FALSE;
    }
    return TRUE;
}

struct WindowSearch {
    const char* caption;
    const char* className;
    HWND found;
};

// Every window with the caption is looked at, not only the first: a hidden one that another
// process is still taking down must not hide the one that is being waited for.
BOOL CALLBACK FindShownWindow(HWND window, LPARAM context) {
    WindowSearch& search = *(WindowSearch*)context;
    char text[256] = {}, className[64] = {};
    GetWindowTextA(window, text, sizeof text);
    GetClassNameA(window, className, sizeof className);
    // The caption must match exactly. A null className accepts any class, and HasChildren rejects
    // a window whose controls are not created yet.
    if (strcmp(text, search.caption) != 0 || (search.className && strcmp(className, search.className) != 0) ||
        !IsWindowVisible(window) || !HasChildren(window))
        return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

HWND WaitForWindow(const std::string& caption, const char* className, DWORD timeoutMs) {
    // Only the 20 ms sleeps are counted, not enumeration time, so the real wait can exceed
    // timeoutMs. The default of 20000 allows 1000 rounds.
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        WindowSearch search = {caption.c_str(), className, nullptr};
        EnumWindows(FindShownWindow, (LPARAM)&search);
        HWND window = search.found;
        if (window) {
            Sleep(50);  // the last controls of a window that is still being filled
            return window;
        }
        Sleep(20);
    }
    return nullptr;
}

bool WaitForMessageBox(MessageBoxSeen& box, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        BoxSearch search;
        EnumWindows(FindBox, (LPARAM)&search);
        if (search.found) {
            // This is the same short pause as in WaitForWindow, taken before the caption and text
            // are read.
            Sleep(50);
            box.window = search.found;
            box.caption = TextOf(search.found);
            box.text = ControlText(search.found, 0xFFFF);
            return true;
        }
        Sleep(20);
    }
    return false;
}

void Answer(const MessageBoxSeen& box, int buttonId) {
    // This sends the message the button itself would send to its parent. It then waits up to 250 ×
    // 20 ms = 5 s for the box to be destroyed, so a following WaitForMessageBox does not find the
    // same box again.
    PostMessageA(box.window, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED), (LPARAM)GetDlgItem(box.window, buttonId));
    for (int i = 0; i < 250 && IsWindow(box.window); ++i) Sleep(20);
}

bool EndsWithoutMessageBox(HANDLE process, DWORD timeoutMs) {
    // A box holds the process until it is answered, so it cannot come and go between two looks.
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        BoxSearch search;
        EnumWindows(FindBox, (LPARAM)&search);
        if (search.found) return false;
        // The 20 ms wait on the process handle is also the pause between looks.
        if (WaitForSingleObject(process, 20) == WAIT_OBJECT_0) return true;
    }
    return false;
}

std::string TextOf(HWND window) {
    char text[2048] = {};
    // WM_GETTEXT copies at most 2047 characters plus the terminator, so longer text comes back
    // cut.
    SendMessageA(window, WM_GETTEXT, sizeof text, (LPARAM)text);
    return text;
}

namespace {

struct FindById {
    int id;
    HWND found;
};

BOOL CALLBACK MatchId(HWND window, LPARAM search) {
    FindById& find = *(FindById*)search;
    // EnumChildWindows visits nested descendants too, and the first one with the id wins.
    if (GetDlgCtrlID(window) != find.id) return TRUE;
    find.found = window;
    return FALSE;
}

}  // namespace

HWND DescendantById(HWND window, int id) {
    FindById find = {id, nullptr};
    EnumChildWindows(window, MatchId, (LPARAM)&find);
    return find.found;
}

std::string ControlText(HWND dialog, int id) { return TextOf(GetDlgItem(dialog, id)); }

void SetControlText(HWND dialog, int id, const std::string& text) {
    // GetDlgItem finds only direct children. For a control inside a panel, use DescendantById with
    // SendMessage or TextOf instead.
    SendMessageA(GetDlgItem(dialog, id), WM_SETTEXT, 0, (LPARAM)text.c_str());
}

// The call returns before the click is handled.
void Click(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

namespace {

std::vector<std::string> ItemsOf(HWND control, UINT countMessage, UINT textMessage) {
    std::vector<std::string> items;
    LRESULT count = SendMessageW(control, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[512] = {};
        SendMessageW(control, textMessage, (WPARAM)i, (LPARAM)text);
        std::string narrow;
        // Each wide character is cast to char, so only ASCII text comes through unchanged.
        for (const wchar_t* c = text; *c; ++c) narrow += (char)*c;
        items.push_back(narrow);
    }
    return items;
}

}  // namespace

std::vector<std::string> ComboItems(HWND combo) { return ItemsOf(combo, CB_GETCOUNT, CB_GETLBTEXT); }

std::vector<std::string> ListItems(HWND list) { return ItemsOf(list, LB_GETCOUNT, LB_GETTEXT); }

void Close(HWND window) { PostMessageA(window, WM_CLOSE, 0, 0); }

void Key(WORD key, bool shift) {
    std::vector<INPUT> inputs;
    auto add = [&](WORD vk, bool up) {
        INPUT input = {};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    // All events go in one SendInput call, so Shift is held across the key press and release.
    if (shift) add(VK_SHIFT, false);
    add(key, false);
    add(key, true);
    if (shift) add(VK_SHIFT, true);
    SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
}

int FocusedId(HWND window) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    // Both a failed lookup and a thread with no focus give 0.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}
