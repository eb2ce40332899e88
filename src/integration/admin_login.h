// Administrator rights: the test, the login as another account with impersonation, and the revert.
#pragma once
#include <windows.h>

#include "base/scoped.h"
#include "texts/text_table.h"

// The setup's record of a run (setup/setup_state.h), which the uninstaller does not need.
struct SetupState;

// Whether this identity may manage the service control manager of the local machine.
bool IsAdministrator();
// Shows the login window, owned by `owner` (may be null), until a logon succeeds or the window is
// closed. After a logon `token` holds it (a token it held before is released) and the thread
// impersonates its account; closed, false, and `token` stays as it was.
bool LogonThroughWindow(const TextTable& texts, HWND owner, ScopedHandle& token);
// The setup's login: the token and AdminLogon go into the state.
void Login(SetupState& state, HWND owner);
// Ends the impersonation and releases the token of a login.
void RevertLogon(SetupState& state);
// The administrator retry before a failed step is tried again: a user without administrator rights
// may log on first, unless the product is for that user alone. True when the login was offered, so
// that the step is worth trying once more.
bool OfferLogin(SetupState& state, HWND owner);
