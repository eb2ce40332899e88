// The modal-dialog helper and the small windows built on it, driven from a second thread with real
// keyboard input: Tab and Shift+Tab move between the controls, Enter presses the default button,
// Esc the cancel button, the owner is disabled meanwhile, and the end of the event queue is passed on.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/dialog.h"
#include "base/str.h"
#include "setup/setup_state.h"
#include "texts/language_choice.h"
#include "test_support.h"
#include "window_driver.h"
#include "windows_support.h"
#include "integration/admin_login.h"
#include "wizard/version_check.h"

namespace {

// Waits until `condition` holds, at most a few seconds.
bool Eventually(const std::function<bool()>& condition) {
    // Polls 250 times with 20 ms sleeps, about five seconds in all, and returns as soon as the
    // condition holds.
    for (int i = 0; i < 250; ++i) {
        if (condition()) return true;
        Sleep(20);
    }
    // One more check after the last sleep, so a condition that came true during it still counts.
    return condition();
}

// Runs `drive` on a second thread while this thread runs the dialog.
template <typename Dialog>
void Drive(Dialog runDialog, std::function<void()> drive) {
    // The driver starts first so it can wait for the window that runDialog is about to create; the
    // dialog and its message loop run on this thread, which also created the owner.
    std::thread driver(drive);
    runDialog();
    // Joined only after the dialog returns, so a driver that never ends the dialog leaves the test
    // waiting here.
    driver.join();
}

// The ids the dialog's controls get; RecordCommand and Ended treat OkButton, CancelButton and
// kDialogClose as the commands that end a run.
enum { NameField = 201, OkButton = 202, CancelButton = 203 };

// Passed to the dialog as its context; RecordCommand appends to it on the dialog's thread, and the
// test reads it after the join.
struct Plain {
    std::vector<std::pair<int, int>> commands;  // (control id, notification code)
};

// The context must point to a Plain, since it is cast here without a check; returns true only for
// OkButton, CancelButton and kDialogClose, the ids that Ended counts as ending the dialog.
bool RecordCommand(ModalDialog& dialog, int controlId, int code) {
    ((Plain*)dialog.context)->commands.push_back({controlId, code});
    return controlId == OkButton || controlId == CancelButton || controlId == kDialogClose;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A visible top-level window for the dialogs to be owned by; the tests expect it disabled
        // while a dialog runs and enabled again afterwards.
        owner = CreateWindowExA(0, "STATIC", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
        ASSERT_TRUE(owner);
    }
    void TearDown() override { DestroyWindow(owner); }

    // A dialog with a text field, a default button and a cancel button.
    bool RunPlain(Plain& plain) {
        ModalDialog dialog;
        dialog.owner = owner;
        // Enter must record OkButton and Esc CancelButton; the first two keyboard cases check
        // exactly that.
        dialog.defaultId = OkButton;
        dialog.cancelId = CancelButton;
        dialog.onCommand = RecordCommand;
        dialog.context = &plain;
        HWND window = CreateDialogWindow(" Plain dialog", 200, 80, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, &dialog);
        // EXPECT rather than ASSERT because this method returns a bool, and an ASSERT can only
        // return from a void function.
        EXPECT_TRUE(window);
        // Created in this order: the field first takes the focus, Tab goes on to OK and then
        // Cancel, and Shift+Tab from the field wraps round to Cancel and then OK, as the keyboard
        // cases expect.
        AddControl(window, NameField, "EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 10, 10, 180, 20);
        AddControl(window, OkButton, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 10, 45, 80, 22);
        AddControl(window, CancelButton, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, 0, 110, 45, 80, 22);
        // The keyboard cases expect true; the WM_QUIT test expects false.
        return RunModalDialog(dialog);
    }

    // Leaves out the edit field's notifications, so each test can expect exactly one ending id, or
    // none.
    std::vector<int> Ended(const Plain& plain) {
        std::vector<int> ids;
        for (auto& command : plain.commands)
            if (command.first == OkButton || command.first == CancelButton || command.first == kDialogClose)
                ids.push_back(command.first);
        return ids;
    }

    HWND owner = nullptr;
};

// Moved to a monitor of another DPI, the window takes the rectangle Windows suggests and every
// control, with its font, grows or shrinks in the same measure; back again, all is as before.
TEST_F(DialogTest, AnotherDpiLaysTheWindowOutAnew) {
    // No ModalDialog is passed and the window is never run modally; only its layout is checked.
    HWND window = CreateDialogWindow(" Scaled dialog", 200, 80, WS_OVERLAPPED | WS_CAPTION, nullptr);
    ASSERT_TRUE(window);
    const FontFace bold = {"Arial", 9, true};
    HWND field = AddControl(window, NameField, "EDIT", "", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 10, 10, 180, 20);
    // Only the button is given a font face; the field's font is still read through WM_GETFONT
    // below.
    HWND button = AddControl(window, OkButton, "BUTTON", "OK", BS_PUSHBUTTON, 0, 11, 45, 81, 23, &bold);
    // Gives 16 numbers: client width and height, frame left and top, then six per control (left,
    // top, right, bottom in the window's client coordinates, font height, font weight).
    auto state = [&] {
        RECT client, frame, area;
        GetClientRect(window, &client);
        GetWindowRect(window, &frame);
        std::vector<LONG> seen = {client.right, client.bottom, frame.left, frame.top};
        for (HWND control : {field, button}) {
            GetWindowRect(control, &area);
            MapWindowPoints(nullptr, window, (POINT*)&area, 2);
            LOGFONTA face = {};
            GetObjectA((HFONT)SendMessageA(control, WM_GETFONT, 0, 0), sizeof face, &face);
            seen.insert(seen.end(), {area.left, area.top, area.right, area.bottom, face.lfHeight, face.lfWeight});
        }
        return seen;
    };
    const std::vector<LONG> before = state();
    // The rectangle keeps the frame and doubles the client area, as Windows suggests it.
    auto moveTo = [&](UINT dpi, int clientWidth, int clientHeight) {
        RECT frame, client;
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        // Moves the origin by 7, 5 and keeps the non-client border: a 216-wide frame round a
        // 200-wide client area gives 16 + 400 = 416 when the client area doubles.
        RECT suggested = {frame.left + 7, frame.top + 5,
                          frame.left + 7 + frame.right - frame.left - client.right + clientWidth,
                          frame.top + 5 + frame.bottom - frame.top - client.bottom + clientHeight};
        SendMessageA(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&suggested);
    };
    moveTo(192, before[0] * 2, before[1] * 2);
    const std::vector<LONG> doubled = state();
    EXPECT_EQ(doubled[0], before[0] * 2);
    EXPECT_EQ(doubled[1], before[1] * 2);
    EXPECT_EQ(doubled[2], before[2] + 7);
    EXPECT_EQ(doubled[3], before[3] + 5);
    // i is 4 and then 10, one block per control; the negative lfHeight doubles along with the four
    // edges.
    for (size_t i = 4; i < before.size(); i += 6) {
        for (size_t edge = 0; edge < 5; ++edge) EXPECT_EQ(doubled[i + edge], before[i + edge] * 2) << i + edge;
        EXPECT_EQ(doubled[i + 5], before[i + 5]) << "the weight stays";
    }
    moveTo(96, before[0], before[1]);
    std::vector<LONG> back = state();
    // Each move shifted the frame by 7, 5, so after two moves it sits 14, 10 from where it began.
    back[2] -= 14;
    back[3] -= 10;
    EXPECT_EQ(back, before);
    DestroyWindowAndFonts(window);
}

TEST_F(DialogTest, KeyboardMovesAndPressesAsInEveryDialog) {
    // The keys are pressed in order; focusAfterEach checks the focus only after the first keys,
    // and endedBy is the single ending command expected.
    struct Case {
        const char* name;
        std::vector<std::pair<WORD, bool>> keys;  // before the last key, with Shift or not
        std::vector<int> focusAfterEach;
        int endedBy;
    } cases[] = {
        {"Enter in the field presses the default button", {{VK_RETURN, false}}, {}, OkButton},
        {"Esc presses the cancel button", {{VK_ESCAPE, false}}, {}, CancelButton},
        {"Tab twice then Enter presses the focused button",
         {{VK_TAB, false}, {VK_TAB, false}, {VK_RETURN, false}}, {OkButton, CancelButton}, CancelButton},
        {"Shift+Tab goes backwards", {{VK_TAB, true}, {VK_TAB, true}, {VK_RETURN, false}}, {CancelButton, OkButton},
         OkButton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plain plain;
        // Written on the driver thread and read here after the join.
        std::atomic<bool> ownerDisabled{false};
        Drive([&] { EXPECT_TRUE(RunPlain(plain)); },
              [&] {
                  HWND window = WaitForWindow(" Plain dialog", nullptr, 5000);
                  ASSERT_TRUE(window);
                  ownerDisabled = !IsWindowEnabled(owner);
                  // Without the foreground, the keys that Key sends could go to another window.
                  SetForegroundWindow(window);
                  EXPECT_TRUE(Eventually([&] { return FocusedId(window) == NameField; }));
                  for (size_t i = 0; i < c.keys.size(); ++i) {
                      Key(c.keys[i].first, c.keys[i].second);
                      if (i < c.focusAfterEach.size()) {
                          int wanted = c.focusAfterEach[i];
                          EXPECT_TRUE(Eventually([&] { return FocusedId(window) == wanted; }))
                              << "focus on " << FocusedId(window) << " after key " << i;
                      }
                  }
                  // If the keys did not end the dialog, it is closed anyway, so the dialog returns
                  // and the join does not hang.
                  if (!Eventually([&] { return !IsWindow(window); })) PostMessageA(window, WM_CLOSE, 0, 0);
              });
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(Ended(plain), std::vector<int>{c.endedBy});
    }
}

TEST_F(DialogTest, EndOfTheEventQueueEndsTheDialogAndIsPassedOn) {
    Plain plain;
    // The thread that runs the dialog's message loop, which the driver posts WM_QUIT to.
    DWORD thread = GetCurrentThreadId();
    Drive([&] { EXPECT_FALSE(RunPlain(plain)); },
          [&] {
              ASSERT_TRUE(WaitForWindow(" Plain dialog", nullptr, 5000));
              // The dialog must end without any command and leave the quit message, with its code
              // 7, in the queue for the loop outside it.
              PostThreadMessageA(thread, WM_QUIT, 7, 0);
          });
    EXPECT_TRUE(Ended(plain).empty());
    EXPECT_FALSE(FindWindowA(nullptr, " Plain dialog"));
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG message;
    // The filter takes only WM_QUIT, and removing it keeps the message from ending some later loop
    // on this thread.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(DialogTest, EnterPressesTheDefaultButtonOfTheSetupsDialogs) {
    SetupState state;
    TextTableCreate(state.run.texts, "Demo", "1.0");
    ScratchDir scratch;
    WriteText(scratch.path() / "new.txt", "new");
    WriteText(scratch.path() / "old.txt", "old");

    Str language;
    // The list holds two entries of the form file#number; Down moves to the second entry and Enter
    // chooses it, which comes back as the part before '#'.
    Drive([&] { language = AskUserLanguage("first.lng#1|second.lng#2|"); },
          [&] {
              HWND window = WaitForWindow(" Quillbox", nullptr, 5000);
              ASSERT_TRUE(window);
              Screenshot(window, "language-window");
              SetForegroundWindow(window);
              Key(VK_DOWN);
              Key(VK_RETURN);
          });
    EXPECT_STREQ(language.c_str(), "second.lng");

    bool replace = false;
    Drive([&] {
        replace = ShowVersionDialog(state.run.texts, (scratch.path() / "new.txt").string().c_str(),
                                    (scratch.path() / "old.txt").string().c_str());
    },
          [&] {
              HWND window = WaitForWindow(" Copy File  'new.txt'", nullptr, 5000);
              ASSERT_TRUE(window);
              Screenshot(window, "version-window");
              // Centred over the small owner in the screen's corner, it would begin off the screen.
              RECT frame;
              GetWindowRect(window, &frame);
              EXPECT_GE(frame.left, 0);
              EXPECT_GE(frame.top, 0);
              SetForegroundWindow(window);
              Key(VK_RETURN);
          });
    EXPECT_TRUE(replace);

    // Enter in the login window tries the logon, which fails here with its message: the test build
    // accepts only the password that QB_SEAM_PASSWORD names.
    SetEnvironmentVariableA("QB_SEAM_PASSWORD", "secret");
    // The driver closes the login window itself after the failure message box, because Enter does
    // not close it when the logon fails.
    Drive([&] { Login(state, owner); },
          [&] {
              HWND window = WaitForWindow(" Login as administrator", nullptr, 5000);
              ASSERT_TRUE(window);
              Screenshot(window, "login-window");
              SetForegroundWindow(window);
              Key(VK_RETURN);
              MessageBoxSeen box;
              EXPECT_TRUE(WaitForMessageBox(box, 5000));
              EXPECT_EQ(box.text, "Login failed.");
              Answer(box, IDOK);
              PostMessageA(window, WM_CLOSE, 0, 0);
          });
    // Cleared so that no later test sees the password variable.
    SetEnvironmentVariableA("QB_SEAM_PASSWORD", nullptr);
    EXPECT_FALSE(state.run.AdminLogon);
}

}  // namespace
