// Drives the real setup program's wizard as a user would, by control number, from this process:
// the page paths, the field rules, the installation and the ways out.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>

#include "image_samples.h"
#include "test_support.h"
#include "window_driver.h"
#include "windows_support.h"

namespace {

// Child window numbers of the wizard, looked up below the main window by Item; which page panel is
// visible decides the current page.
enum Id {
    HeaderPanel = 1, HeaderTitle = 17, HeaderIcon = 3, HomepageLink = 4, BackButton = 5, NextButton = 6,
    CancelButton = 7, InstallButton = 8, FinishButton = 9, InfoPanel = 10, LicencePanel = 12, LicenceText = 13, AcceptYesOption = 14,
    AcceptNoOption = 15, SettingsPanel = 16, ProgDirField = 19, ProgDirChangeButton = 20, MenuDirField = 22, MenuDirChangeButton = 23,
    NoStartMenuCheck = 24, DesktopIconCheck = 25, WelcomePanel = 26, SplashImage = 30, InstallPanel = 31,
    StatusText = 34, ProgressList = 35, RunProgCheck = 36, ProgressBar = 37
};

// Indexed by page number 1 to 5 (welcome, licence, settings, readme, install), so slot 0 is only a
// filler.
const int kPagePanels[] = {0, WelcomePanel, LicencePanel, SettingsPanel, InfoPanel, InstallPanel};

class WizardTest : public ::testing::Test {
protected:
    // The setup inherits this environment, so the probe program it starts learns where to note
    // that it ran.
    void SetUp() override { SetEnvironmentVariableA("QB_PROBE_LOG", log().string().c_str()); }
    void TearDown() override {
        SetEnvironmentVariableA("QB_PROBE_LOG", nullptr);
        // A setup still running here, for example after a failed assertion, is killed. Ended
        // clears process, so a run that ended normally skips this step.
        if (process) {
            TerminateProcess(process, 1);
            CloseHandle(process);
        }
        // Each test's product key is removed, whatever state the test left it in.
        RegDeleteTreeA(HKEY_CURRENT_USER, productKey().c_str());
    }

    fs::path setup() const { return scratch.path() / "setup"; }
    fs::path install() const { return scratch.path() / "Apps" / "Tool"; }
    fs::path log() const { return scratch.path() / "probe.log"; }
    std::string productKey() const { return "SOFTWARE\\Quillbox\\" + guid; }

    // A product "Tool" with app.exe (a probe that notes that it ran) and `extra` setup.ini lines.
    void Start(const std::string& extra = "", const std::string& progExe = "app.exe") {
        // setup.ini is rewritten on every Start, while any licence or readme that a test put into
        // setup() beforehand stays.
        WriteText(setup() / "setup.ini", "[Info]\r\nTitel=Tool\r\nVersion=1.0\r\nDate=02.02.2015\r\nAuthor=Quill Works\r\n"
                                         "EMail=help@example.org\r\nWeb=https://example.org/tool\r\nGUID=" + guid +
                                             "\r\n[Settings]\r\nProgExe=" + progExe + "\r\nDefaultDir=" +
                                             install().string() + "\\\r\n[StartMenue]\r\nDefaultDir=Tool\r\n" + extra);
        fs::path program = scratch.path() / "program";
        fs::create_directories(program);
        // The probe is copied under the configured program name, so a .cmd name still holds the
        // probe's bytes.
        fs::copy_file(TestFolder() / "task_probe.exe", program / progExe, fs::copy_options::overwrite_existing);
        WriteText(program / "notes.txt", "notes");
        // The program folder becomes setup.pck, which WriteSetupProgram then stores raw inside the
        // setup program's own package by default.
        WriteBytes(setup() / "setup.pck", PackageOf(program));
        fs::path exe = scratch.path() / "Tool Setup.exe";
        WriteSetupProgram(setup(), exe);
        process = StartProcess("\"" + exe.string() + "\"");
        ASSERT_TRUE(process);
        window = WaitForWindow(" Tool 1.0");
        ASSERT_TRUE(window);
        // Waiting for both the welcome panel and Next means Page() reads 1 when the test body
        // begins.
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(Item(NextButton)) && IsWindowVisible(Item(WelcomePanel)); }));
    }

    HWND Item(int id) const { return DescendantById(window, id); }
    bool Visible(int id) const { return IsWindowVisible(Item(id)) != FALSE; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Checked(int id) const { return SendMessageA(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::string Text(int id) const { return TextOf(Item(id)); }
    void Press(int id) const { SendMessageA(Item(id), BM_CLICK, 0, 0); }
    // Types into a field and leaves it, as tabbing away does.
    void Type(int id, const std::string& text) const {
        SendMessageA(Item(id), WM_SETTEXT, 0, (LPARAM)text.c_str());
        // The message is sent directly, without moving the real focus, to trigger what the field
        // does when it is left.
        SendMessageA(Item(id), WM_KILLFOCUS, 0, 0);
    }
    // The page whose panel shows; 0 for none or more than one.
    int Page() const {
        int shown = 0;
        for (int page = 1; page <= 5; ++page)
            if (Visible(kPagePanels[page])) shown = shown ? -1 : page;
        return shown < 0 ? 0 : shown;
    }
    bool WaitForPage(int page) const {
        return WaitUntil([&] { return Page() == page; }, 5000);
    }
    // The wait allows up to a minute for copying to end, which the Finish button shows.
    void InstallAndWait() {
        Press(InstallButton);
        ASSERT_TRUE(WaitUntil([&] { return Visible(FinishButton); }, 60000));
    }
    // Waits for the setup to end; its exit code.
    DWORD Ended() {
        DWORD code = 999;
        // A setup that has not ended after 30 s, or whose exit code cannot be read, is killed and
        // reported as 999.
        if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &code))
            TerminateProcess(process, 1);
        CloseHandle(process);
        // Cleared so that TearDown does not terminate or close the process again.
        process = nullptr;
        return code;
    }

    ScratchDir scratch;
    // A product key per run, taken from the tick count: 10000000 plus a remainder below 90000000
    // always has eight digits, from 10000000 to 99999999.
    std::string guid = "{4F2C1A77-" + std::to_string(10000000 + GetTickCount() % 90000000) + "-QB}";
    HANDLE process = nullptr;
    HWND window = nullptr;
};

TEST_F(WizardTest, NextAndBackPassOverThePagesWithoutTheirTexts) {
    // Without a licence file page 2 is skipped, and without a readme page 4 is skipped; pages
    // lists the expected stops from welcome to install.
    struct Case {
        bool licence, readme;
        std::vector<int> pages;
    } cases[] = {
        {true, true, {1, 2, 3, 4, 5}},
        {false, false, {1, 3, 5}},
        {true, false, {1, 2, 3, 5}},
        {false, true, {1, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.licence) + " licence, " + std::to_string(c.readme) + " readme");
        // Files from the previous case are removed, so only this case's licence and readme exist.
        fs::remove_all(setup());
        if (c.licence)
            WriteText(setup() / "licence.rtf", "{\\rtf1\\ansi {\\b Tool licence}\\par You may use Tool on any "
                                              "number of computers.\\par}");
        if (c.readme) WriteText(setup() / "readme.txt", "Tool keeps notes.\r\nThis is its readme.");
        Start("[Task]\r\nStartMenu=1\r\n");
        ASSERT_EQ(Page(), 1);
        EXPECT_FALSE(Visible(BackButton));
        EXPECT_TRUE(Visible(SplashImage));
        const bool wholePath = c.pages.size() == 5;
        // Only the full path takes screenshots, so each image name is written once.
        if (wholePath) Screenshot(window, "wizard-1-welcome");
        for (size_t i = 1; i < c.pages.size(); ++i) {
            Press(NextButton);
            ASSERT_TRUE(WaitForPage(c.pages[i])) << "after Next, page " << Page();
            // The header panel shows only on the licence, settings and readme pages.
            EXPECT_EQ(Visible(HeaderPanel), c.pages[i] >= 2 && c.pages[i] <= 4);
            const char* const names[] = {"", "", "wizard-2-licence", "wizard-3-settings", "wizard-4-readme",
                                         "wizard-5-install"};
            if (wholePath) Screenshot(window, names[c.pages[i]]);
            // Only the licence page gets extra checks. Next follows the Yes option in both
            // directions, and Yes is left chosen so the walk can go on.
            if (c.pages[i] != 2) continue;
            EXPECT_EQ(Text(HeaderTitle), "Licence Agreement");
            EXPECT_FALSE(Enabled(NextButton)) << "the licence is not accepted yet";
            Press(AcceptYesOption);
            EXPECT_TRUE(Enabled(NextButton));
            Press(AcceptNoOption);
            EXPECT_FALSE(Enabled(NextButton));
            Press(AcceptYesOption);
        }
        EXPECT_TRUE(Visible(InstallButton));
        EXPECT_FALSE(Visible(NextButton));
        // Back retraces the same list in reverse, down to the welcome page.
        for (size_t i = c.pages.size() - 1; i > 0; --i) {
            Press(BackButton);
            ASSERT_TRUE(WaitForPage(c.pages[i - 1])) << "after Back, page " << Page();
        }
        EXPECT_TRUE(Enabled(NextButton));
        EXPECT_FALSE(Visible(BackButton));
        Press(CancelButton);
        // Cancel before installing ends with code 0 and leaves no product folder behind.
        EXPECT_EQ(Ended(), 0u);
        EXPECT_FALSE(fs::exists(install()));
    }
}

TEST_F(WizardTest, LeavingTheFieldsAppliesTheirRules) {
    Start("[Task]\r\nStartMenu=1\r\n");
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(3));
    // The configured default, with its trailing backslash, as Start wrote it.
    EXPECT_EQ(Text(ProgDirField), install().string() + "\\");
    EXPECT_EQ(Text(MenuDirField), "Tool\\");
    // Each typed value and what the field shows after it is left. D:\Apps gains \Tool while
    // D:\Tool\Bin stays as typed, an empty menu folder becomes Tool, Games gains \Tool, and a
    // deeper menu path stays as typed.
    struct Case {
        int field;
        const char* typed;
        const char* shown;
    } cases[] = {
        {ProgDirField, "D:\\Apps", "D:\\Apps\\Tool"},
        {ProgDirField, "D:\\Tool\\Bin", "D:\\Tool\\Bin"},
        {MenuDirField, "", "Tool"},
        {MenuDirField, "Games", "Games\\Tool"},
        {MenuDirField, "Games\\Tool\\Extra", "Games\\Tool\\Extra"},
    };
    for (const Case& c : cases) {
        Type(c.field, c.typed);
        EXPECT_EQ(Text(c.field), c.shown) << c.typed;
    }
    // The no-start-menu box disables the menu folder field and its button; pressing it again
    // enables them.
    Press(NoStartMenuCheck);
    EXPECT_FALSE(Enabled(MenuDirField));
    EXPECT_FALSE(Enabled(MenuDirChangeButton));
    Press(NoStartMenuCheck);
    EXPECT_TRUE(Enabled(MenuDirField));
    Press(CancelButton);
    EXPECT_EQ(Ended(), 0u);
}

TEST_F(WizardTest, InstallShowsEachStepAndFinishStartsTheProgramWhenTicked) {
    // Two rounds with the same product key: the first keeps the run box ticked and the second
    // clears it.
    for (bool runProgram : {true, false}) {
        SCOPED_TRACE(runProgram ? "run ticked" : "run cleared");
        // The program that the first round started may still hold its file for a moment.
        ASSERT_TRUE(WaitUntil([&] {
            std::error_code failed;
            fs::remove_all(install(), failed);
            return !failed;
        }));
        // The probe log and the product key are removed so each round starts from nothing.
        fs::remove(log());
        RegDeleteTreeA(HKEY_CURRENT_USER, productKey().c_str());
        Start("[Task]\r\nStartMenu=1\r\nDesktop=1\r\nStartProg=1\r\n");
        Press(NextButton);
        ASSERT_TRUE(WaitForPage(3));
        // The shortcuts should land in Games\Tool. The desktop icon box, ticked by Desktop=1, is
        // then cleared.
        Type(MenuDirField, "Games");
        EXPECT_TRUE(Checked(DesktopIconCheck));
        Press(DesktopIconCheck);
        Press(NextButton);
        ASSERT_TRUE(WaitForPage(5));
        EXPECT_EQ(Text(StatusText), "Required disk space: ");
        InstallAndWait();
        // The progress list holds the product's header lines followed by one line per step done.
        EXPECT_EQ(ListItems(Item(ProgressList)),
                  (std::vector<std::string>{"Tool  -  Version 1.0   (02.02.2015)", "\xA9 Quill Works   ( help@example.org )",
                                            "", "Copy Program Files   -->   *** Completed ***", "",
                                            "Create Uninstaller Entry", "Create Startmenu Shortcuts"}));
        EXPECT_EQ(Text(StatusText), "Installation completed");
        EXPECT_FALSE(Visible(CancelButton));
        EXPECT_FALSE(Visible(BackButton));
        EXPECT_FALSE(Visible(InstallButton));
        EXPECT_FALSE(Visible(ProgressBar));
        ASSERT_TRUE(Visible(RunProgCheck));
        EXPECT_TRUE(Checked(RunProgCheck));
        if (runProgram) Screenshot(window, "wizard-6-finished");
        // Clearing the box here decides whether Finish starts the program.
        if (!runProgram) Press(RunProgCheck);
        EXPECT_EQ(ReadText(install() / "notes.txt"), "notes");
        // The typed start-menu folder is where the shortcuts went, in the current user's Programs.
        char programs[MAX_PATH] = {};
        SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs);
        fs::path menu = fs::path(programs) / "Games" / "Tool";
        EXPECT_TRUE(fs::exists(menu / "Tool.lnk")) << menu;
        // The test's menu folder is removed at once so it does not stay in the user's start menu.
        fs::remove_all(fs::path(programs) / "Games");
        // Tool is still stored as the start-menu value even though Games was typed, and the
        // cleared desktop box is stored as 0.
        EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, productKey(), "StartMenu"), "Tool");
        EXPECT_EQ(RegistryValue(HKEY_CURRENT_USER, productKey(), "DesktopIcon"), "0");
        Press(FinishButton);
        EXPECT_EQ(Ended(), 0u);
        // The probe's log appears only if Finish started the program. The wait is short when
        // nothing is expected, so the cleared round stays quick.
        bool started = WaitUntil([&] { return fs::exists(log()); }, runProgram ? 10000 : 1000);
        EXPECT_EQ(started, runProgram);
    }
}

// Cancel while the files go in asks first; Yes undoes the installation, and the last page says so.
TEST_F(WizardTest, CancelDuringTheInstallationUndoesIt) {
    // Enough files that the installation is still under way when the click arrives.
    for (int i = 0; i < 80; ++i) WriteBytes(scratch.path() / "program" / "lib" / ("part" + std::to_string(i)), RandomBytes(512 * 1024, i));
    // The 80 random files, 40 MiB in all, go into the program folder before Start packs it.
    Start("[Task]\r\nStartMenu=1\r\nDesktop=1\r\n");
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(3));
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(5));
    // Posted rather than sent: the click starts the copying and later a message box, and
    // SendMessageA would hold this thread until they finished.
    PostMessageA(Item(InstallButton), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return Visible(ProgressBar); }, 10000));
    // The cancel click is posted for the same reason, since it opens the question box that is
    // answered below.
    PostMessageA(Item(CancelButton), BM_CLICK, 0, 0);
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.text, "Stop the installation? What it has done so far will be undone.");
    Answer(box, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return Visible(FinishButton); }, 60000));
    EXPECT_EQ(Text(StatusText), "The installation was undone.");
    Screenshot(window, "wizard-7-undone");
    EXPECT_FALSE(fs::exists(install()));
    EXPECT_FALSE(RegistryValue(HKEY_CURRENT_USER, productKey(), "InstallDir").has_value());
    Press(FinishButton);
    // A run that was undone ends with code 9, not 0.
    EXPECT_EQ(Ended(), 9u);
}

TEST_F(WizardTest, WaysOutBeforeTheInstallation) {
    // Each ends the run with nothing installed; Cancel and Esc also without the restart prompt that
    // the setup asks for otherwise, which would keep the run from ending here.
    enum Way { CloseRequest, CancelButtonPressed, EscPressed };
    // Each case gives the page to reach, the way to leave it and extra setup.ini lines; Reboot=1
    // is set only where the way out is expected to skip the restart prompt.
    struct Case {
        int page;
        Way way;
        const char* extra;
    } cases[] = {
        {1, CloseRequest, ""},
        {1, CancelButtonPressed, "[Task]\r\nReboot=1\r\n"},
        {2, CancelButtonPressed, "[Task]\r\nReboot=1\r\n"},
        {3, EscPressed, "[Task]\r\nReboot=1\r\n"},
        {4, CancelButtonPressed, "[Task]\r\nReboot=1\r\n"},
        {5, CancelButtonPressed, "[Task]\r\nReboot=1\r\n"},
    };
    // With a licence and a readme, so that every page is there.
    WriteText(setup() / "licence.txt", "Use it well.");
    WriteText(setup() / "readme.txt", "Read me.");
    // The licence and readme are written once before the loop; each Start rewrites only setup.ini.
    for (const Case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page) + ", way " + std::to_string(c.way));
        Start(c.extra);
        for (int page = 2; page <= c.page; ++page) {
            // Leaving page 2 needs the licence accepted, so Yes is chosen just before the step
            // that reaches page 3.
            if (page == 3) Press(AcceptYesOption);
            Press(NextButton);
            ASSERT_TRUE(WaitForPage(page));
        }
        if (c.way == CloseRequest) Close(window);
        if (c.way == CancelButtonPressed) Press(CancelButton);
        if (c.way == EscPressed) SendMessageA(window, WM_COMMAND, IDCANCEL, 0);  // as the dialog keys send it
        EXPECT_EQ(Ended(), 0u);
        EXPECT_FALSE(fs::exists(install()));
    }
}

// The folder browser: a system dialog owned by the wizard.
BOOL CALLBACK FindOwnedDialog(HWND candidate, LPARAM found) {
    char name[16] = {};
    GetClassNameA(candidate, name, sizeof name);
    // found[0] carries the owner in and found[1] carries the dialog out. Returning FALSE stops
    // EnumWindows, which then itself returns FALSE.
    if (strcmp(name, "#32770") != 0 || GetWindow(candidate, GW_OWNER) != ((HWND*)found)[0]) return TRUE;
    ((HWND*)found)[1] = candidate;
    return FALSE;
}

struct TextSearch {
    const char* wanted;
    bool found;
};

BOOL CALLBACK FindControlText(HWND child, LPARAM search) {
    char text[256] = {};
    GetWindowTextA(child, text, sizeof text);
    TextSearch& find = *(TextSearch*)search;
    // Once a control matches, found stays true and the enumeration stops.
    find.found |= strcmp(text, find.wanted) == 0;
    return !find.found;
}

TEST_F(WizardTest, TheFolderBrowserNamesTheProductsFolderAndCancelChangesNothing) {
    fs::create_directories(install());
    for (int answer : {IDCANCEL, IDOK}) {
        SCOPED_TRACE(answer);
        Start();
        Press(NextButton);
        ASSERT_TRUE(WaitForPage(3));
        Type(ProgDirField, "D:\\Other\\Tool");
        // Posted, because the browser is modal and a sent click would not return until it closed.
        PostMessageA(Item(ProgDirChangeButton), BM_CLICK, 0, 0);
        HWND found[2] = {window, nullptr};
        // The search is done when EnumWindows was stopped by a match, which also filled found[1].
        ASSERT_TRUE(WaitUntil([&] { return !EnumWindows(FindOwnedDialog, (LPARAM)found) && found[1]; }));
        HWND browser = found[1];
        EXPECT_TRUE(WaitUntil([&] {
            TextSearch title = {"Please select a directory", false};
            EnumChildWindows(browser, FindControlText, (LPARAM)&title);
            return title.found;
        }, 5000)) << "no title";
        // The wizard stays disabled while its browser is open.
        EXPECT_FALSE(IsWindowEnabled(window));
        // IDOK or IDCANCEL sent as a command answers the browser as its buttons would.
        PostMessageA(browser, WM_COMMAND, answer, 0);
        // Cancel leaves the typed text. OK takes the folder that the browser shows, with the product's
        // folder after it unless it ends with it: which one is shown first depends on how soon
        // the browser has filled its tree here, so only the rule is checked.
        EXPECT_TRUE(WaitUntil([&] {
            return IsWindowEnabled(window) && (answer == IDCANCEL || Text(ProgDirField) != "D:\\Other\\Tool");
        }, 5000));
        std::string shown = Text(ProgDirField);
        if (answer == IDCANCEL) {
            EXPECT_EQ(shown, "D:\\Other\\Tool");
        } else {
            EXPECT_NE(shown, "D:\\Other\\Tool");
            // The length must be at least six characters, so both compares start inside the
            // string.
            EXPECT_TRUE(shown.size() > 5 && (shown.compare(shown.size() - 5, 5, "\\Tool") == 0 ||
                                             shown.compare(shown.size() - 6, 6, "\\Tool\\") == 0))
                << shown;
        }
        Press(CancelButton);
        EXPECT_EQ(Ended(), 0u);
    }
}

TEST_F(WizardTest, TheLicenceIsRichTextOnlyByItsExtension) {
    const std::string rtf = "{\\rtf1\\ansi {\\b Bold terms}\\par}";
    // A .rtf file wins over a .txt file, rich text inside a .txt file shows raw, and the case of
    // the extension does not matter.
    struct Case {
        std::vector<std::pair<const char*, std::string>> files;
        std::string shown;
    } cases[] = {
        {{{"licence.rtf", rtf}, {"licence.txt", "plain terms"}}, "Bold terms"},
        {{{"licence.txt", rtf}}, rtf},
        {{{"licence.RtF", rtf}}, "Bold terms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files[0].first);
        fs::remove_all(setup());
        for (const auto& file : c.files) WriteText(setup() / file.first, file.second);
        Start();
        Press(NextButton);
        ASSERT_TRUE(WaitForPage(2));
        // Trailing CR and LF are trimmed before comparing, whatever line ends the control adds at
        // the end.
        std::string shown = Text(LicenceText);
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
        EXPECT_EQ(shown, c.shown);
        Press(CancelButton);
        EXPECT_EQ(Ended(), 0u);
    }
}

TEST_F(WizardTest, TheHomepageLinkTakesItsColourWhileThePointerIsOverIt) {
    Start();
    HWND link = Item(HomepageLink);
    EXPECT_EQ(Text(HomepageLink), "https://example.org/tool");
    // Scans every screen pixel in the link's rectangle for the link colour, so it reads what is
    // actually drawn on screen.
    auto showsLinkColour = [&] {
        RECT area;
        GetWindowRect(link, &area);
        HDC screen = GetDC(nullptr);
        bool found = false;
        for (int y = area.top; y < area.bottom && !found; ++y)
            for (int x = area.left; x < area.right && !found; ++x) found = GetPixel(screen, x, y) == RGB(0, 64, 128);
        ReleaseDC(nullptr, screen);
        return found;
    };
    EXPECT_FALSE(showsLinkColour());
    // Mouse messages go straight to the link, at client point (5, 5), without moving the real
    // pointer.
    SendMessageA(link, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_TRUE(WaitUntil(showsLinkColour, 5000));
    SendMessageA(link, WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return !showsLinkColour(); }, 5000));
    Press(CancelButton);
    EXPECT_EQ(Ended(), 0u);
}

TEST_F(WizardTest, TheKeyboardMovesThroughThePages) {
    Start();
    // The wizard is brought to the foreground first so that the simulated keys reach it.
    SetForegroundWindow(window);
    ASSERT_TRUE(WaitUntil([&] { return FocusedId(window) == NextButton; }, 5000));
    Key(VK_RETURN);
    // Enter on Next skips the licence page, since no licence was written, and lands on settings.
    ASSERT_TRUE(WaitForPage(3));
    // From Next onwards, then back again.
    struct Step {
        bool shift;
        int focused;
    } steps[] = {{false, CancelButton}, {false, ProgDirField}, {false, ProgDirChangeButton}, {true, ProgDirField},
                 {true, CancelButton}};
    for (const Step& step : steps) {
        Key(VK_TAB, step.shift);
        EXPECT_TRUE(WaitUntil([&] { return FocusedId(window) == step.focused; }, 5000))
            << "focus on " << FocusedId(window) << " instead of " << step.focused;
    }
    // Enter presses the focused button.
    Key(VK_RETURN);
    // Enter with the focus on Cancel ends the run the way Cancel does, with code 0.
    EXPECT_EQ(Ended(), 0u);
}

TEST_F(WizardTest, AFolderThatCannotTakeTheProductIsRefusedAndAnotherMayBeChosen) {
    Start();
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(3));
    // It names the product's folder already, so the field keeps it as typed.
    Type(ProgDirField, "C:\\Tool<1");
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(5));
    // Posted, since the install click brings up the error box that must be answered from this
    // thread.
    PostMessageA(Item(InstallButton), BM_CLICK, 0, 0);
    MessageBoxSeen box;
    ASSERT_TRUE(WaitForMessageBox(box));
    EXPECT_EQ(box.caption, "Quillbox - Error");
    // The message quotes the folder with a backslash added.
    EXPECT_NE(box.text.find("'C:\\Tool<1\\'"), std::string::npos) << box.text;
    Answer(box, IDOK);
    // After the error the install page stays, with Install and Back shown and no Finish.
    EXPECT_TRUE(WaitUntil([&] { return Visible(InstallButton) && Visible(BackButton); }, 5000));
    EXPECT_FALSE(Visible(FinishButton));
    Press(BackButton);
    ASSERT_TRUE(WaitForPage(3));
    // A usable folder then installs as normal.
    Type(ProgDirField, install().string());
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(5));
    InstallAndWait();
    EXPECT_EQ(ReadText(install() / "notes.txt"), "notes");
    Press(FinishButton);
    EXPECT_EQ(Ended(), 0u);
}

TEST_F(WizardTest, TheStartMenuChooserNamesTheFolderOfTheShortcuts) {
    char programs[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs);
    // First in the tree, before the folders that Windows brings.
    const fs::path games = fs::path(programs) / "Aaa Games";
    fs::create_directories(games);
    Start("[Task]\r\nStartMenu=1\r\n");
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(3));
    PostMessageA(Item(MenuDirChangeButton), BM_CLICK, 0, 0);
    // Posted, since the chooser is modal; the chooser is then found by its title.
    HWND chooser = WaitForWindow(" Select Directory");
    ASSERT_TRUE(chooser);
    HWND tree = GetDlgItem(chooser, 38);
    LPARAM first = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0);
    ASSERT_TRUE(first);
    // The first root item, the Aaa Games folder, is selected before the chooser's control 39 is
    // clicked.
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, first);
    Click(chooser, 39);
    // The chosen menu folder gets the product's folder and a backslash added.
    EXPECT_TRUE(WaitUntil([&] { return Text(MenuDirField) == "Aaa Games\\Tool\\"; }, 5000)) << Text(MenuDirField);
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(5));
    InstallAndWait();
    EXPECT_TRUE(fs::exists(games / "Tool" / "Tool.lnk"));
    Press(FinishButton);
    EXPECT_EQ(Ended(), 0u);
    // The created start-menu folder and the shortcut inside it are removed at the end.
    fs::remove_all(games);
}

TEST_F(WizardTest, AProgramThatIsNoExeOffersNeitherIconNorStart) {
    // The program is named Tool.cmd but still holds the probe's bytes.
    Start("[Task]\r\nStartProg=1\r\n", "Tool.cmd");
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(3));
    // With a program that is not an .exe, the desktop-icon box is hidden on the settings page.
    EXPECT_FALSE(Visible(DesktopIconCheck));
    Press(NextButton);
    ASSERT_TRUE(WaitForPage(5));
    InstallAndWait();
    // The run box is hidden on the last page as well.
    EXPECT_FALSE(Visible(RunProgCheck));
    Press(FinishButton);
    EXPECT_EQ(Ended(), 0u);
}

// At 96 DPI a picture keeps its size while it fits its area; a wider one shrinks to the area's width.
TEST_F(WizardTest, SplashAndHeaderImagesKeepToTheirAreasAndABrokenOneChangesNothing) {
    // Screen size of a control, as width and height.
    auto sizeOf = [&](int id) {
        RECT area;
        GetWindowRect(Item(id), &area);
        return std::make_pair((int)(area.right - area.left), (int)(area.bottom - area.top));
    };
    DibShape tall;
    tall.width = 200;
    tall.height = 400;
    TgaShape icon;
    icon.width = icon.height = 24;
    icon.depth = 32;
    icon.rle = true;
    // A 200 by 400 bitmap shrinks to the 130-pixel-wide splash area: 200 to 130 is a factor of
    // 0.65, so 400 becomes 260. The 24-pixel image keeps its size, and the broken files leave the
    // controls at their own sizes, 130 by 300 and 32 by 32.
    struct Case {
        const char* name;
        Bytes bytes;
        int control;
        int width, height;
    } cases[] = {
        {"splash.bmp", BitmapFile(tall), SplashImage, 130, 260},
        {"splash.bmp", TgaFile(icon, std::vector<uint32_t>(24 * 24, 0xFF3060C0)), SplashImage, 24, 24},
        {"splash.bmp", Bytes{'B', 'M', 1, 2, 3}, SplashImage, 130, 300},
        {"header.ico", TgaFile(icon, std::vector<uint32_t>(24 * 24, 0xFF3060C0)), HeaderIcon, 24, 24},
        {"header.ico", Bytes(100, 0x41), HeaderIcon, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
        // The previous case's image is removed so only this case's file is there.
        fs::remove_all(setup());
        WriteBytes(setup() / c.name, c.bytes);
        Start();
        // The header icon shows only from the settings page on, so the test moves there first.
        if (c.control == HeaderIcon) {
            Press(NextButton);
            ASSERT_TRUE(WaitForPage(3));
        }
        // The images are loaded after the window shows.
        WaitUntil([&] { return sizeOf(c.control) == std::make_pair(c.width, c.height); }, 5000);
        // The result of the wait above is not checked; this expectation reports the size actually
        // seen.
        EXPECT_EQ(sizeOf(c.control), std::make_pair(c.width, c.height));
        // Only the tall splash case is captured.
        if (c.height == 260) Screenshot(window, "wizard-tall-splash");
        Press(CancelButton);
        EXPECT_EQ(Ended(), 0u);
    }
}

}  // namespace
