#include "integration/admin_login.h"

#include <windows.h>

#include <initializer_list>

#include "base/dialog.h"
#include "base/scoped.h"
#include "setup/setup_state.h"

namespace {

enum { LoginUserLabel = 61, LoginUserField, LoginPasswordLabel, LoginPasswordField, LoginButton, LoginFrame };

const DWORD kServiceManagerRights = 0xF000F;

#ifdef QB_TEST_SEAMS
// The test build of the setup answers from its environment: Wine grants every account
// administrator rights and accepts every logon, so the other answers cannot be had from it.
//   QB_SEAM_ADMIN=never        the administrator test always fails
//   QB_SEAM_ADMIN=after-login  it passes once a login has succeeded
//   QB_SEAM_PASSWORD=text      a logon succeeds only with this password
bool SeamIs(const char* name, const char* value) {
    char text[64] = {};
    return GetEnvironmentVariableA(name, text, sizeof text) && lstrcmpA(text, value) == 0;
}
bool SeamPresent(const char* name) { return GetEnvironmentVariableA(name, nullptr, 0) != 0; }
bool gLoggedOn = false;
#endif

// The password lives only in this buffer, and only for the logon call. On success `token` holds
// the new logon, whose account the thread then impersonates; otherwise it stays as it was.
bool Logon(const char* user, char* password, uint32_t passwordLength, ScopedHandle& token) {
    HANDLE logged = nullptr;
    char domain[] = ".";
    if (!LogonUserA(user, domain, password, LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &logged))
        logged = nullptr;
#ifdef QB_TEST_SEAMS
    char wanted[64] = {};
    if (logged && SeamPresent("QB_SEAM_PASSWORD")) {
        GetEnvironmentVariableA("QB_SEAM_PASSWORD", wanted, sizeof wanted);
        if (lstrcmpA(wanted, password) != 0) {
            ScopedHandle refused(logged);
            logged = nullptr;
        }
    }
    SecureZeroMemory(wanted, sizeof wanted);
#endif
    SecureZeroMemory(password, passwordLength);
    if (!logged) return false;
    token.Reset(logged);
    // The logon is what counts; a failed impersonation leaves the run under its own identity.
    ImpersonateLoggedOnUser(logged);
    return true;
}

const FontFace kButtonFont = {"Microsoft Sans Serif", 10, true};

struct LoginRun {
    const TextTable* texts;
    ScopedHandle* token;
    bool loggedOn;
};

bool OnLoginCommand(ModalDialog& dialog, int controlId, int) {
    LoginRun& run = *(LoginRun*)dialog.context;
    if (controlId == kDialogClose) return true;
    if (controlId != LoginButton) return false;
    char user[256] = {}, password[256] = {};
    GetWindowTextA(GetDlgItem(dialog.window, LoginUserField), user, sizeof user);
    GetWindowTextA(GetDlgItem(dialog.window, LoginPasswordField), password, sizeof password);
    if (Logon(user, password, sizeof password, *run.token)) {
        run.loggedOn = true;
#ifdef QB_TEST_SEAMS
        gLoggedOn = true;
#endif
        return true;
    }
    MessageBoxA(dialog.window, GetText(*run.texts, Text::Requester_RQ7_Msg).c_str(),
                GetText(*run.texts, Text::Requester_RQ7_Titel).c_str(), MB_OK | MB_ICONERROR);
    for (int field : {LoginUserField, LoginPasswordField}) SetWindowTextA(GetDlgItem(dialog.window, field), "");
    return false;
}

}  // namespace

bool IsAdministrator() {
#ifdef QB_TEST_SEAMS
    if (SeamIs("QB_SEAM_ADMIN", "never")) return false;
    if (SeamIs("QB_SEAM_ADMIN", "after-login")) return gLoggedOn;
#endif
    ScopedService manager(OpenSCManagerA(nullptr, nullptr, kServiceManagerRights));
    return manager.get() != nullptr;
}

bool LogonThroughWindow(const TextTable& texts, HWND owner, ScopedHandle& token) {
    LoginRun run = {&texts, &token, false};
    ModalDialog dialog;
    dialog.owner = owner;
    dialog.defaultId = LoginButton;
    dialog.onCommand = OnLoginCommand;
    dialog.context = &run;
    Str caption = " " + GetText(texts, Text::LoginAdmin_Window);
    HWND window = CreateDialogWindow(caption.c_str(), 260, 135, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, &dialog);
    if (!window) return false;
    AddControl(window, LoginUserLabel, "STATIC", GetText(texts, Text::LoginAdmin_User).c_str(), SS_RIGHT, 0, 20, 27, 90, 15);
    AddControl(window, LoginUserField, "EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 115, 25, 120, 20);
    AddControl(window, LoginPasswordLabel, "STATIC", GetText(texts, Text::LoginAdmin_Password).c_str(), SS_RIGHT, 0, 20,
               62, 90, 15);
    AddControl(window, LoginPasswordField, "EDIT", "", ES_PASSWORD | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 115,
               60, 120, 20);
    AddControl(window, LoginButton, "BUTTON", GetText(texts, Text::Buttons_Login).c_str(), BS_DEFPUSHBUTTON | WS_TABSTOP,
               0, 90, 104, 80, 22, &kButtonFont);
    // The frame lies behind the controls it encloses, so that it never paints over them.
    HWND frame = AddControl(window, LoginFrame, "STATIC", "", WS_CLIPSIBLINGS, WS_EX_STATICEDGE, 10, 10, 240, 85);
    SetWindowPos(frame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RunModalDialog(dialog);
    return run.loggedOn;
}

void Login(SetupState& state, HWND owner) {
    if (LogonThroughWindow(state.run.texts, owner, state.run.LogonToken)) state.run.AdminLogon = true;
}

void RevertLogon(SetupState& state) {
    if (!state.run.LogonToken.valid()) return;
    RevertToSelf();
    state.run.LogonToken.Reset();
}

bool OfferLogin(SetupState& state, HWND owner) {
    // An installation for the user alone writes only the user's places: another account's rights
    // would not help, and its files and keys would belong to that account.
    if (state.run.PerUser || IsAdministrator()) return false;
    Login(state, owner);
    return true;
}
