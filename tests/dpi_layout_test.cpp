// Every window at 96, 144 and 192 DPI: each visible control lies inside its parent's client area,
// overlaps no other one, and is large enough for its text in its own font, measured here. Wine
// takes the DPI from the registry when a program starts, so each DPI is tried in a new run of this
// program (and of the setup and the uninstaller it starts), with the screenshots named after it.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/dialog.h"
#include "base/win_api.h"
#include "image_samples.h"
#include "integration/admin_login.h"
#include "setup/setup_state.h"
#include "test_support.h"
#include "texts/language_choice.h"
#include "uninstall_list.h"
#include "window_driver.h"
#include "windows_support.h"
#include "wizard/menu_chooser.h"
#include "wizard/version_check.h"

namespace {

const char kDesktopKey[] = "Control Panel\\Desktop";
const char kDpiVariable[] = "QB_LAYOUT_DPI";

enum WizardId {
    HeaderIcon = 3, NextButton = 6, CancelButton = 7, InstallButton = 8, FinishButton = 9, AcceptYesOption = 14,
    MenuDirChangeButton = 23, SplashImage = 30
};

// The fonts of the setup's and the uninstaller's windows as they are designed: another process's
// font cannot be read from here, so these are made at the DPI to measure the texts with.
struct DesignedFont {
    const char* window;  // its caption
    int id;
    FontFace font;
};
const FontFace kArial8 = {"Arial", 8, false}, kArial8Bold = {"Arial", 8, true}, kArial9 = {"Arial", 9, false},
               kArial9Bold = {"Arial", 9, true}, kTitle = {"Arial", 12, true}, kBoldButton = {"Microsoft Sans Serif", 8, true};
const DesignedFont kDesignedFonts[] = {
    {" Tool 1.0", 2, kArial8}, {" Tool 1.0", 24, kArial8}, {" Tool 1.0", 17, kArial8Bold}, {" Tool 1.0", 4, kArial8Bold},
    {" Tool 1.0", 28, kArial9}, {" Tool 1.0", 29, kArial9}, {" Tool 1.0", 14, kArial9}, {" Tool 1.0", 15, kArial9},
    {" Tool 1.0", 25, kArial9}, {" Tool 1.0", 33, kArial9}, {" Tool 1.0", 36, kArial9}, {" Tool 1.0", 18, kArial9Bold},
    {" Tool 1.0", 21, kArial9Bold}, {" Tool 1.0", 34, kArial9Bold}, {" Tool 1.0", 27, kTitle}, {" Tool 1.0", 32, kTitle},
    {" Tool 1.0", 8, kBoldButton}, {"uninstall Program", 2, kBoldButton},
};
const FontFace kDialogFont = {"MS Shell Dlg", 8, false};

// The control's font: read where it lives in this process, else as designed.
LOGFONTA FontOf(HWND control, UINT dpi) {
    LOGFONTA face = {};
    HFONT font = (HFONT)SendMessageA(control, WM_GETFONT, 0, 0);
    if (font && GetObjectA(font, sizeof face, &face)) return face;
    char caption[64] = {};
    GetWindowTextA(GetAncestor(control, GA_ROOT), caption, sizeof caption);
    const FontFace* designed = &kDialogFont;
    for (const DesignedFont& entry : kDesignedFonts)
        if (entry.id == GetDlgCtrlID(control) && std::string(caption) == entry.window) designed = &entry.font;
    face.lfHeight = -MulDiv(designed->points, (int)dpi, 72);
    face.lfWeight = designed->bold ? FW_BOLD : FW_NORMAL;
    face.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(face.lfFaceName, designed->face, LF_FACESIZE);
    return face;
}

struct Placed {
    HWND control;
    RECT area;  // in its parent's client area
};

RECT AreaInParent(HWND control) {
    RECT area;
    GetWindowRect(control, &area);
    MapWindowPoints(nullptr, GetParent(control), (POINT*)&area, 2);
    return area;
}

std::string ClassOf(HWND control) {
    char name[64] = {};
    GetClassNameA(control, name, sizeof name);
    return name;
}

DWORD StyleOf(HWND control) { return (DWORD)GetWindowLongA(control, GWL_STYLE); }

// A frame drawn around other controls: a group box, or an empty static with an edge.
bool Encloses(HWND control) {
    std::string name = ClassOf(control);
    if (_stricmp(name.c_str(), "Button") == 0) return (StyleOf(control) & BS_TYPEMASK) == BS_GROUPBOX;
    return _stricmp(name.c_str(), "Static") == 0 && TextOf(control).empty() &&
           (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_STATICEDGE);
}

bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The room the control's text needs in its font, with what the control draws beside it (a check
// box, a button's edge); {0, 0} for controls whose text is not a caption.
SIZE TextNeeds(HWND control, UINT dpi, int& width) {
    SIZE need = {0, 0};
    std::string text = TextOf(control), name = ClassOf(control);
    DWORD style = StyleOf(control);
    RECT area;
    GetClientRect(control, &area);
    width = area.right;
    UINT format = DT_CALCRECT | DT_EXPANDTABS;
    if (_stricmp(name.c_str(), "Static") == 0) {
        UINT type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT) return need;
        format |= DT_WORDBREAK | (style & SS_NOPREFIX ? DT_NOPREFIX : 0);
    } else if (_stricmp(name.c_str(), "Button") == 0) {
        UINT type = style & BS_TYPEMASK;
        if (type == BS_GROUPBOX) {
            width -= Scaled(16, dpi);
        } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
            width -= Scaled(6, dpi);
            need.cy = Scaled(4, dpi);
        } else {
            width -= Scaled(17, dpi);  // the box or the circle and the gap after it
        }
        format |= style & BS_MULTILINE ? DT_WORDBREAK : DT_SINGLELINE;
    } else {
        return need;
    }
    if (text.empty()) return need;
    LOGFONTA face = FontOf(control, dpi);
    HDC screen = GetDC(nullptr);
    HGDIOBJ was = SelectObject(screen, CreateFontIndirectA(&face));
    RECT drawn = {0, 0, width, 0};
    DrawTextA(screen, text.c_str(), -1, &drawn, format);
    DeleteObject(SelectObject(screen, was));
    ReleaseDC(nullptr, screen);
    need.cx = drawn.right;
    need.cy += drawn.bottom;
    return need;
}

BOOL CALLBACK CollectVisible(HWND control, LPARAM list) {
    if (IsWindowVisible(control)) ((std::vector<Placed>*)list)->push_back({control, AreaInParent(control)});
    return TRUE;
}

std::string Listing(const fs::path& folder) {
    std::string names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) names += entry.path().filename().string() + " ";
    return names;
}

// Checks every visible control below `window`.
void ExpectLaidOut(HWND window, UINT dpi, const std::string& where) {
    SCOPED_TRACE(where + " at " + std::to_string(dpi) + " DPI");
    std::vector<Placed> controls;
    EnumChildWindows(window, CollectVisible, (LPARAM)&controls);
    ASSERT_FALSE(controls.empty());
    for (const Placed& placed : controls) {
        std::string name = "control " + std::to_string(GetDlgCtrlID(placed.control)) + " '" + TextOf(placed.control) + "'";
        RECT client;
        GetClientRect(GetParent(placed.control), &client);
        // An etched line is stretched by its edge under Wine; the window clips what leaves it.
        bool line = (StyleOf(placed.control) & SS_TYPEMASK) == SS_ETCHEDHORZ && ClassOf(placed.control) == "Static";
        EXPECT_TRUE(line || Contains(client, placed.area))
            << name << " at " << placed.area.left << ", " << placed.area.top << " to " << placed.area.right << ", "
            << placed.area.bottom << " leaves its parent's client area of " << client.right << " x " << client.bottom;
        int width = 0;
        SIZE need = TextNeeds(placed.control, dpi, width);
        RECT own;
        GetClientRect(placed.control, &own);
        EXPECT_LE(need.cx, width) << name << " is too narrow for its text";
        EXPECT_LE(need.cy, own.bottom) << name << " is too low for its text";
        for (const Placed& other : controls) {
            if (&other <= &placed || GetParent(other.control) != GetParent(placed.control)) continue;
            RECT common;
            if (!IntersectRect(&common, &placed.area, &other.area)) continue;
            bool framed = (Encloses(placed.control) && Contains(placed.area, other.area)) ||
                          (Encloses(other.control) && Contains(other.area, placed.area));
            EXPECT_TRUE(framed) << name << " overlaps control " << GetDlgCtrlID(other.control) << " '"
                                << TextOf(other.control) << "'";
        }
    }
}

std::string ShotName(const std::string& name, UINT dpi) { return name + "-" + std::to_string(dpi); }

// Checks the window, and takes its screenshot at the higher DPIs (the other tests take those at 96).
void Look(HWND window, UINT dpi, const std::string& name) {
    ExpectLaidOut(window, dpi, name);
    if (dpi != 96) Screenshot(window, ShotName(name, dpi));
}

int ClientWidth(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    return client.right;
}

// Runs `dialog` here while another thread finds its window by caption, looks at it and closes it.
void LookAtDialog(UINT dpi, const std::string& caption, const std::string& name, int clientWidth,
                  const std::function<void()>& dialog) {
    std::thread driver([&] {
        HWND window = WaitForWindow(caption, nullptr, 5000);
        ASSERT_TRUE(window) << caption;
        EXPECT_EQ(ClientWidth(window), Scaled(clientWidth, dpi)) << caption;
        Look(window, dpi, name);
        PostMessageA(window, WM_CLOSE, 0, 0);
    });
    dialog();
    driver.join();
}

void LookAtSmallWindows(UINT dpi) {
    SetupState state;
    TextTableCreate(state.run.texts, "Demo", "1.0");
    ScratchDir scratch;
    WriteText(scratch.path() / "new.txt", "new");
    WriteText(scratch.path() / "old.txt", "old");
    // As large as the wizard at 192 DPI, so that the windows centred over it stay on the screen.
    HWND owner = CreateWindowExA(0, "STATIC", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 150, 980, 720, nullptr,
                                 nullptr, nullptr, nullptr);
    LookAtDialog(dpi, " Quillbox", "language-window", 140, [] { AskUserLanguage("first.lng#1|second.lng#2|"); });
    // Without a close box the version window ends only by its buttons.
    std::thread driver([&] {
        HWND window = WaitForWindow(" Copy File  'new.txt'", nullptr, 5000);
        ASSERT_TRUE(window);
        EXPECT_EQ(ClientWidth(window), Scaled(340, dpi));
        Look(window, dpi, "version-window");
        Click(window, 60);  // No
    });
    ShowVersionDialog(state.run.texts, (scratch.path() / "new.txt").string().c_str(),
                      (scratch.path() / "old.txt").string().c_str());
    driver.join();
    LookAtDialog(dpi, " Login as administrator", "login-window", 260, [&] { Login(state, owner); });
    LookAtDialog(dpi, " Select Directory", "start-menu-chooser", 250,
                 [&] { ChooseStartMenuFolder(state.run.texts, owner, Str("Tool\\")); });
    DestroyWindow(owner);
}

// The setup's wizard through all its pages, with a licence, a readme and a splash image wider and
// taller than its area, then the uninstaller of what it installed.
void LookAtWizardAndUninstaller(UINT dpi) {
    ScratchDir scratch;
    fs::path setup = scratch.path() / "setup", install = scratch.path() / "Apps" / "Tool";
    WriteText(setup / "setup.ini", "[Info]\r\nTitel=Tool\r\nVersion=1.0\r\nAuthor=Quill Works\r\n"
                                   "Web=https://example.org/tool\r\nGUID={4F2C1A77-DPI-" + std::to_string(GetTickCount()) +
                                       "-QB}\r\n[Settings]\r\nProgExe=app.exe\r\nDefaultDir=" + install.string() +
                                       "\\\r\n[StartMenue]\r\nDefaultDir=Tool\r\n[Task]\r\nStartMenu=1\r\n");
    WriteText(setup / "licence.rtf", "{\\rtf1\\ansi {\\b Tool licence}\\par You may use Tool on any number of "
                                     "computers.\\par}");
    WriteText(setup / "readme.txt", "Tool keeps notes.\r\nThis is its readme.");
    DibShape splash;
    splash.width = 160;
    splash.height = 480;
    WriteBytes(setup / "splash.bmp", BitmapFile(splash));
    fs::path program = scratch.path() / "program";
    fs::create_directories(program);
    fs::copy_file(TestFolder() / "task_probe.exe", program / "app.exe");
    std::string error;
    WriteBytes(setup / "setup.pck", PackageOf(program, 0, [&](std::vector<PackSource>& sources) {
                   EXPECT_TRUE(AddUninstallFiles(sources, {}, (TestFolder().parent_path() / "Uninstall.exe").string(),
                                                 error))
                       << error;
               }));
    fs::path exe = scratch.path() / "Tool Setup.exe";
    WriteSetupProgram(setup, exe);
    HANDLE process = StartProcess("\"" + exe.string() + "\"");
    ASSERT_TRUE(process);
    HWND window = WaitForWindow(" Tool 1.0");
    ASSERT_TRUE(window);
    auto item = [&](int id) { return DescendantById(window, id); };
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(item(NextButton)) != FALSE; }));
    EXPECT_EQ(ClientWidth(window), Scaled(480, dpi));
    // The splash keeps to its area: shrunk to its width, its foot cut off.
    ASSERT_TRUE(WaitUntil([&] { return AreaInParent(item(SplashImage)).right == Scaled(130, dpi); }, 5000));
    EXPECT_EQ(AreaInParent(item(SplashImage)).bottom, Scaled(300, dpi));
    Look(window, dpi, "wizard-1-welcome");
    const char* const pages[] = {"wizard-2-licence", "wizard-3-settings", "wizard-4-readme", "wizard-5-install"};
    for (const char* page : pages) {
        SendMessageA(item(NextButton), BM_CLICK, 0, 0);
        if (std::string(page) == "wizard-2-licence") {
            Look(window, dpi, page);
            SendMessageA(item(AcceptYesOption), BM_CLICK, 0, 0);
            continue;
        }
        Sleep(200);
        Look(window, dpi, page);
        if (std::string(page) != "wizard-3-settings") continue;
        // The header icon takes its size from the DPI.
        RECT icon = AreaInParent(item(HeaderIcon));
        EXPECT_EQ(icon.right - icon.left, Scaled(32, dpi));
        PostMessageA(item(MenuDirChangeButton), BM_CLICK, 0, 0);
        HWND chooser = WaitForWindow(" Select Directory", nullptr, 5000);
        ASSERT_TRUE(chooser);
        ExpectLaidOut(chooser, dpi, "start-menu chooser of the wizard");
        Close(chooser);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(chooser); }, 5000));
    }
    SendMessageA(item(InstallButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(item(FinishButton)) != FALSE; }, 60000));
    Look(window, dpi, "wizard-6-finished");
    SendMessageA(item(FinishButton), BM_CLICK, 0, 0);
    EXPECT_EQ(FinishProcess(process), 0u);

    HANDLE uninstaller = StartProcess("\"" + (install / "Uninstall.exe").string() + "\"");
    ASSERT_TRUE(uninstaller) << "no uninstaller in " << install << ": " << Listing(install);
    HWND removal = WaitForWindow("uninstall Program");
    if (removal) {
        EXPECT_EQ(ClientWidth(removal), Scaled(400, dpi));
        Look(removal, dpi, "uninstall-1-confirm");
        // Removed, so that no later run finds the product installed.
        Click(removal, 7);  // OK
        EXPECT_TRUE(WaitUntil([&] { return ControlText(removal, 7) == "Ready"; }, 60000));
        Look(removal, dpi, "uninstall-2-ready");
        Click(removal, 7);
    }
    EXPECT_TRUE(removal);
    EXPECT_EQ(FinishProcess(uninstaller), 0u);
}

// Run by the test below in a program started at the DPI it names; skipped otherwise.
TEST(DpiLayoutAtOneDpi, EveryWindowFitsItsTexts) {
    char text[16] = {};
    if (!GetEnvironmentVariableA(kDpiVariable, text, sizeof text)) GTEST_SKIP() << "run at each DPI by DpiLayout";
    UINT dpi = (UINT)atoi(text);
    // Aware of the DPI, as the setup is, so that this program sees the pixels it draws.
    auto aware = LookUpFunction<BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT)>(GetModuleHandleA("user32.dll"),
                                                                        "SetProcessDpiAwarenessContext");
    // Version 2 where the system knows it, as the manifest of the setup asks. Wine refuses a second
    // setting, and what counts is the DPI this program then sees.
    ASSERT_TRUE(aware);
    if (!aware(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) aware(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    HDC screen = GetDC(nullptr);
    ASSERT_EQ((UINT)GetDeviceCaps(screen, LOGPIXELSY), dpi) << "the registry's DPI did not take";
    ReleaseDC(nullptr, screen);
    LookAtSmallWindows(dpi);
    LookAtWizardAndUninstaller(dpi);
}

TEST(DpiLayout, EveryWindowFitsItsTextsAtEachDpi) {
    HKEY desktop = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &desktop, nullptr),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before;
    bool had = RegQueryValueExA(desktop, "LogPixels", nullptr, nullptr, (BYTE*)&before, &size) == ERROR_SUCCESS;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    for (DWORD dpi : {96u, 144u, 192u}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, (const BYTE*)&dpi, sizeof dpi);
        SetEnvironmentVariableA(kDpiVariable, std::to_string(dpi).c_str());
        HANDLE child = StartProcess("\"" + std::string(self) + "\" --gtest_filter=DpiLayoutAtOneDpi.*");
        ASSERT_TRUE(child);
        DWORD code = 999;
        if (WaitForSingleObject(child, 300000) == WAIT_OBJECT_0) GetExitCodeProcess(child, &code);
        CloseHandle(child);
        EXPECT_EQ(code, 0u) << "the run at " << dpi << " DPI failed (its output is above)";
    }
    SetEnvironmentVariableA(kDpiVariable, nullptr);
    if (had)
        RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, (const BYTE*)&before, sizeof before);
    else
        RegDeleteValueA(desktop, "LogPixels");
    RegCloseKey(desktop);
}

}  // namespace
