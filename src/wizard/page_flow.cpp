/*
 * Runs the setup wizard's five pages and its commands. RunWizard creates the window, Prepare fills
 * the controls from SetupState, and a message loop runs until a command sets `quit`. The current
 * page, 1 to 5, lives in state.run.Page. GoNext and GoBack step it, skipping page 2 when there is
 * no licence text and page 4 when there is no readme. OnCommand reaches the shared PageLoop
 * through wizard.context, and Install runs the whole installation inside that command handler.
 */
#include "wizard/page_flow.h"

#include <shlobj.h>

#include <initializer_list>

#include "base/scoped.h"
#include "base/dialog.h"
#include "base/exit_codes.h"
#include "base/file_system.h"
#include "base/text_ops.h"
#include "integration/install.h"
#include "integration/install_settings.h"
#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "base/programs.h"
#include "wizard/menu_chooser.h"
#include "wizard/wizard_window.h"

namespace {

// Shared by the command handler and the loop. Every field starts zeroed by RunWizard's `= {}`.
struct PageLoop {
    WizardWindow wizard;
    SetupState* state;
    WizardUi* ui;
    // Set by a command to end the loop in RunWizard.
    bool quit;
    // Stays Finished unless the window is closed.
    WizardEnd end;
    // True when the program to install is an .exe, which alone is offered for starting and for a
    // desktop icon.
    bool runsExe;
    // While the Install step runs: Cancel then asks whether to stop and undo the installation.
    bool installing;
    // The Programs folder that typed start-menu folders are taken in: the current user's until the
    // start-menu chooser names another.
    Str programsFolder;
};

// Title and message of the header, indexed by page minus 2 (pages 2 to 4).
const Text kHeaders[][2] = {
    {Text::Page02_Titel, Text::Page02_Msg}, {Text::Page03_Titel, Text::Page03_Msg}, {Text::Page04_Titel, Text::Page04_Msg}};

// Only valid for pages 2 to 4.
void SetHeader(PageLoop& loop, int page) {
    SetControlText(loop.wizard, HeaderTitle, GetText(loop.state->run.texts, kHeaders[page - 2][0]));
    SetControlText(loop.wizard, HeaderSubtitle, GetText(loop.state->run.texts, kHeaders[page - 2][1]));
}

void Show(const PageLoop& loop, std::initializer_list<ControlId> ids, bool shown) {
    for (ControlId id : ids) ShowControl(loop.wizard, id, shown);
}

// Hides nothing: callers hide the panel of the page they come from.
void ShowSettingsPage(PageLoop& loop) {
    loop.state->run.Page = 3;
    ShowControl(loop.wizard, SettingsPanel, true);
    SetHeader(loop, 3);
}

void ShowWelcomePage(PageLoop& loop) {
    loop.state->run.Page = 1;
    Show(loop, {HeaderPanel, LicencePanel, BackButton}, false);
    Show(loop, {WelcomePanel, SplashImage}, true);
}

// Also reached from the settings page when there is no readme; GoNext has hidden the settings
// panel by then.
void ShowInstallPage(PageLoop& loop) {
    loop.state->run.Page = 5;
    Show(loop, {HeaderPanel, InfoPanel, NextButton}, false);
    Show(loop, {InstallPanel, SplashImage, InstallButton}, true);
}

// Example: going on from page 1 with no licence text, the page becomes 2, the welcome controls are
// hidden and the header is shown, and ShowSettingsPage then sets the page to 3.
void GoNext(PageLoop& loop) {
    const WizardWindow& wizard = loop.wizard;
    switch (++loop.state->run.Page) {
        case 2:
            Show(loop, {WelcomePanel, SplashImage}, false);
            Show(loop, {HeaderPanel, BackButton}, true);
            if (!HoldsText(wizard, LicenceText)) return ShowSettingsPage(loop);
            ShowControl(wizard, LicencePanel, true);
            // Next stays disabled on the licence page until the licence is accepted.
            EnableControl(wizard, NextButton, IsChecked(wizard, AcceptYesOption));
            return SetHeader(loop, 2);
        case 3:
            ShowControl(wizard, LicencePanel, false);
            return ShowSettingsPage(loop);
        case 4:
            ShowControl(wizard, SettingsPanel, false);
            if (!HoldsText(wizard, InfoText)) return ShowInstallPage(loop);
            ShowControl(wizard, InfoPanel, true);
            return SetHeader(loop, 4);
        case 5: return ShowInstallPage(loop);
        // Going past the last page stays on page 5.
        default: loop.state->run.Page = 5;
    }
}

void GoBack(PageLoop& loop) {
    const WizardWindow& wizard = loop.wizard;
    switch (--loop.state->run.Page) {
        case 1:
            ShowWelcomePage(loop);
            // Coming back from the licence page, where Next may have been disabled.
            return EnableControl(wizard, NextButton, true);
        case 2:
            ShowControl(wizard, SettingsPanel, false);
            if (!HoldsText(wizard, LicenceText)) return ShowWelcomePage(loop);
            ShowControl(wizard, LicencePanel, true);
            return SetHeader(loop, 2);
        case 3:
            ShowControl(wizard, InfoPanel, false);
            return ShowSettingsPage(loop);
        case 4:
            Show(loop, {InstallPanel, SplashImage, InstallButton}, false);
            // Leaving the install page brings back the controls that ShowInstallPage hid.
            Show(loop, {NextButton, CancelButton, HeaderPanel}, true);
            if (!HoldsText(wizard, InfoText)) return ShowSettingsPage(loop);
            // The header still holds the texts of this page.
            return ShowControl(wizard, InfoPanel, true);
        // Going back past the first page stays on page 1.
        default: loop.state->run.Page = 1;
    }
}

// A typed directory gets the product's own folder unless the user named it somewhere already.
void ApplyDirectoryFieldRule(PageLoop& loop) {
    const Str& folderName = loop.state->paths.ProgFolderName;
    Str typed = WithTrailingBackslash(ControlText(loop.wizard, ProgDirField));
    // Example: folder name "Chess" and typed "D:\Games" give "D:\Games\Chess". With an empty
    // folder name the field only gains a trailing backslash, and text that already contains the
    // name is left as typed.
    if (folderName.empty() || typed.Find(folderName.c_str()) == Str::npos)
        SetControlText(loop.wizard, ProgDirField, typed + folderName);
}

void ApplyMenuFieldRule(PageLoop& loop) {
    const Str& name = loop.state->paths.StartMenuName;
    Str typed = ControlText(loop.wizard, MenuDirField);
    // Example: name "Chess": an empty field becomes "Chess", and "Games" becomes "Games\Chess".
    if (typed.empty())
        SetControlText(loop.wizard, MenuDirField, name);
    else if (typed.Find(name.c_str()) == Str::npos)
        SetControlText(loop.wizard, MenuDirField, WithTrailingBackslash(typed) + name);
}

int CALLBACK PreselectFolder(HWND browser, UINT message, LPARAM, LPARAM folder) {
    // TRUE tells the browser that `folder` is a path string, the one ChooseDirectory passes in
    // lParam.
    if (message == BFFM_INITIALIZED) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, folder);
    return 0;
}

void ChooseDirectory(PageLoop& loop) {
    SetupState& state = *loop.state;
    Str preselected = state.paths.DefaultProgDir;
    // The browser is given the folder without its trailing backslash, but a drive root such as
    // "C:\" keeps it.
    if (preselected.size() > 3 && preselected.EndsWith('\\')) preselected.Resize(preselected.size() - 1);
    BROWSEINFOA browse = {};
    browse.hwndOwner = loop.wizard.window;
    browse.lpszTitle = GetText(state.run.texts, Text::Requester_RQ2_Titel).c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    browse.lpfn = PreselectFolder;
    browse.lParam = (LPARAM)preselected.c_str();
    ScopedItemList chosen(SHBrowseForFolderA(&browse));
    char path[MAX_PATH] = {};
    // Nothing changes when the user cancels or picks a folder that has no file-system path.
    if (!chosen.get() || !SHGetPathFromIDListA(chosen.get(), path)) return;
    Str folder = WithTrailingBackslash(path);
    const Str& folderName = state.paths.ProgFolderName;
    // The product's folder name is appended unless the chosen path already ends with it, ignoring
    // case: "D:\Apps" becomes "D:\Apps\Chess", while "D:\Apps\Chess\" stays.
    if (!EndsWithIgnoringCase(folder, (folderName + "\\").c_str()) && !EndsWithIgnoringCase(folder, folderName.c_str()))
        folder += folderName;
    SetControlText(loop.wizard, ProgDirField, folder);
}

void ChooseMenuFolder(PageLoop& loop) {
    SetupState& state = *loop.state;
    Str chosen = ChooseStartMenuFolder(state.run.texts, loop.wizard.window, ControlText(loop.wizard, MenuDirField));
    // The chooser answers "folder|Programs folder"; an empty folder part means nothing was chosen.
    Str folder = UpTo(chosen, '|');
    if (folder.empty()) return;
    Str last = ProgFolderNameOf(state.paths.StartMenuName);
    if (!folder.EndsWith(last.c_str())) folder = WithTrailingBackslash(folder) + last;
    // Later edits of the field stay relative to the Programs folder chosen here, the user's or all
    // users'.
    loop.programsFolder = WithTrailingBackslash(chosen.Sub(chosen.Find('|') + 1));
    SetControlText(loop.wizard, MenuDirField, WithTrailingBackslash(folder));
    state.paths.StartMenuPath = loop.programsFolder + WithTrailingBackslash(folder);
}

void Install(PageLoop& loop) {
    SetupState& state = *loop.state;
    WizardWindow& wizard = loop.wizard;
    // When the directories cannot be used, the wizard stays on the install page.
    if (!ChooseInstallDirs(state, ControlText(wizard, ProgDirField))) return;
    // What the start-menu field shows is where the shortcuts go, typed or chosen.
    state.paths.StartMenuPath = loop.programsFolder + WithTrailingBackslash(ControlText(wizard, MenuDirField));
    Show(loop, {InstallNote, BackButton, InstallButton}, false);
    Show(loop, {StatusText, ProgressList, ProgressBar}, true);
    SetChecked(wizard, RunProgCheck, false);
    SetControlText(wizard, StatusText, GetText(state.run.texts, Text::Page05_Install) + " .....");
    loop.ui->progressList = Control(wizard, ProgressList);
    loop.ui->progressBar = Control(wizard, ProgressBar);
    // The page changes above are handled before the install starts, so they can be drawn first.
    DrainWindowEvents();

    // Marks the installation as running, so that a Cancel click during RunInstall asks instead of
    // ending the wizard.
    loop.installing = true;
    bool installed = RunInstall(state, IsChecked(wizard, DesktopIconCheck), IsChecked(wizard, NoStartMenuCheck));
    loop.installing = false;
    ShowControl(wizard, ProgressBar, false);
    SetControlText(wizard, StatusText,
                   GetText(state.run.texts, installed                                  ? Text::Page05_Ready
                                            : state.run.ExitCode == kExitRolledBack ? Text::Install_RolledBack
                                                                                    : Text::Error_Titel));
    // Starting the program is offered only after a successful install of an .exe, with the box
    // preset from StartProg.
    if (installed && loop.runsExe) {
        SetChecked(wizard, RunProgCheck, state.run.StartProg);
        ShowControl(wizard, RunProgCheck, true);
    }
    ShowControl(wizard, CancelButton, false);
    ShowControl(wizard, FinishButton, true);
}

void EndWizard(PageLoop& loop, bool startProgram) {
    loop.state->run.StartProg = startProgram;
    loop.quit = true;
}

bool IsTextField(int id) { return id == ProgDirField || id == MenuDirField; }

void OnCommand(WizardWindow& wizard, int id, int code) {
    PageLoop& loop = *(PageLoop*)wizard.context;
    SetupState& state = *loop.state;
    // The fields count when they lose the focus; the other controls when they are clicked.
    if (code != (IsTextField(id) ? EN_KILLFOCUS : BN_CLICKED)) return;
    // Only ids below kControlLimit map to a control; kDialogClose and others get none and skip the
    // enabled check.
    HWND control = id > 0 && id < kControlLimit ? Control(wizard, (ControlId)id) : nullptr;
    // Enter reaches the default button even while it is disabled.
    if (control && !IsWindowEnabled(control)) return;
    switch (id) {
        case kDialogClose:
            loop.end = WizardEnd::Closed;
            loop.quit = true;
            break;
        case HomepageLink:
            // The link text goes to Url.dll's FileProtocolHandler through RunDll32, which opens it
            // with the handler registered for it.
            StartProgram("RunDll32.exe", "Url.dll,FileProtocolHandler " + ControlText(wizard, HomepageLink), "", 0,
                         nullptr);
            break;
        case BackButton: GoBack(loop); break;
        case NextButton: GoNext(loop); break;
        case CancelButton:
            if (loop.installing) {
                // Only records the answer: Yes sets Cancelled, and No resets it. The wizard stays
                // open.
                state.run.Cancelled = MessageBoxA(wizard.window, GetText(state.run.texts, Text::Install_Stop).c_str(),
                                                  GetText(state.run.texts, Text::Requester_RQ4_Titel).c_str(),
                                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
                break;
            }
            // Cancelling before the install ends the wizard without a reboot and without starting
            // the program.
            state.run.Reboot = false;
            state.run.Cancelled = true;
            EndWizard(loop, false);
            break;
        case InstallButton: Install(loop); break;
        case FinishButton: EndWizard(loop, IsChecked(wizard, RunProgCheck)); break;
        case AcceptYesOption:
        case AcceptNoOption: EnableControl(wizard, NextButton, id == AcceptYesOption); break;
        case ProgDirField: ApplyDirectoryFieldRule(loop); break;
        case ProgDirChangeButton: ChooseDirectory(loop); break;
        case MenuDirField: ApplyMenuFieldRule(loop); break;
        case MenuDirChangeButton: ChooseMenuFolder(loop); break;
        case NoStartMenuCheck: {
            // Without a start-menu entry, the menu folder cannot be edited or chosen.
            bool enabled = !IsChecked(wizard, NoStartMenuCheck);
            EnableControl(wizard, MenuDirField, enabled);
            EnableControl(wizard, MenuDirChangeButton, enabled);
            break;
        }
    }
    // A command sent rather than posted is handled inside the wait for the next event: that wait
    // must end so that the loop sees the end.
    if (loop.quit) PostMessageA(wizard.window, WM_NULL, 0, 0);
}

// The licence or readme: the rich-text file when there is one, else the plain one.
void LoadFirstDocument(PageLoop& loop, ControlId control, const char* name) {
    // The name is appended to SetupTmpDir as it stands, and ".rtf" is tried before ".txt".
    Str path = loop.state->paths.SetupTmpDir + name;
    if (IsFile(path + ".rtf"))
        LoadDocument(loop.wizard, control, path + ".rtf");
    else if (IsFile(path + ".txt"))
        LoadDocument(loop.wizard, control, path + ".txt");
}

void Prepare(PageLoop& loop) {
    SetupState& state = *loop.state;
    WizardWindow& wizard = loop.wizard;
    state.run.Page = 1;
    state.run.Cancelled = false;
    LoadFirstDocument(loop, LicenceText, "licence");
    // With "no" preset, Next starts disabled on the licence page.
    SetChecked(wizard, AcceptNoOption, true);
    LoadFirstDocument(loop, InfoText, "readme");
    // The configuration used below is read here.
    ReadInstallSettings(state);
    if (state.config.Web.empty())
        ShowControl(wizard, HomepageLink, false);
    else
        SetControlText(wizard, HomepageLink, state.config.Web);
    loop.runsExe = EqualsIgnoringCase(ExtensionOf(state.config.ProgExe), "exe");
    if (!state.config.StartMenu) Show(loop, {MenuDirLabel, MenuDirField, MenuDirChangeButton, NoStartMenuCheck}, false);
    // A reboot or a non-.exe program rules out starting it after the install.
    if (state.run.Reboot || !loop.runsExe) state.run.StartProg = false;
    SetControlText(wizard, ProgDirField, state.paths.DefaultProgDir);
    // Example: ProgExe "chess.exe" gives the menu name "chess".
    if (state.paths.StartMenuName.empty()) state.paths.StartMenuName = UpTo(state.config.ProgExe, '.');
    // Typed menu folders start out below the current user's Programs folder.
    loop.programsFolder = GetSpecialFolder(kFolderPrograms);
    state.paths.StartMenuPath = loop.programsFolder + WithTrailingBackslash(state.paths.StartMenuName);
    SetControlText(wizard, MenuDirField, WithTrailingBackslash(state.paths.StartMenuName));
    SetChecked(wizard, DesktopIconCheck, state.paths.DesktopDefault != 0);
    if (!loop.runsExe) ShowControl(wizard, DesktopIconCheck, false);
    SetControlText(wizard, StatusText, GetText(state.run.texts, Text::Install_Msg0) + " " + state.config.PrgSize);
    Str workspace = WithTrailingBackslash(state.paths.SetupTmpDir);
    LoadImageInto(wizard, 2, workspace + "splash.bmp");
    LoadImageInto(wizard, 1, workspace + "header.ico");
    CreateSeparatorLine(wizard);
}

}  // namespace

// When the window cannot be created, Finished is returned without showing anything. pagesReady
// runs once the controls are filled and before any event is handled.
WizardEnd RunWizard(SetupState& state, WizardUi& ui, void (*pagesReady)(SetupState& state)) {
    PageLoop loop = {};
    loop.state = &state;
    loop.ui = &ui;
    loop.end = WizardEnd::Finished;
    WizardWindow& wizard = loop.wizard;
    if (!CreateWizardWindow(wizard, state)) return loop.end;
    wizard.onCommand = OnCommand;
    wizard.context = &loop;
    Prepare(loop);
    pagesReady(state);
    SetFocus(Control(wizard, NextButton));
    MSG message;
    // The loop also ends when GetMessage reports WM_QUIT or an error; `end` then keeps whatever it
    // was set to.
    while (!loop.quit && GetMessageA(&message, nullptr, 0, 0) > 0) {
        // IsDialogMessage gives the window Tab and Enter handling between its controls.
        if (!IsDialogMessageA(wizard.window, &message)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // A page change may hide the control that has the focus: the keyboard goes on from the
        // page's default button.
        HWND focus = GetFocus();
        if (!loop.quit && (!focus || !IsWindowVisible(focus))) SetFocus(DefaultButton(wizard));
    }
    // Cleared before the window and its controls are destroyed, so the pointers to the progress
    // controls do not outlive them.
    ui.progressList = ui.progressBar = nullptr;
    CloseWizardWindow(wizard);
    return loop.end;
}
