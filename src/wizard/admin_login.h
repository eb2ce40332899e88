// Administrator rights: the test, the login as another account with impersonation, and the revert.
#pragma once
#include "setup/setup_state.h"

// Whether this identity may manage the service control manager of the local machine.
bool IsAdministrator();
// Shows the login window until a logon succeeds or the window is closed.
void Login(SetupState& state);
// Ends the impersonation and releases the token of a login.
void RevertLogon(SetupState& state);
// Before a failed step is tried again: a user without administrator rights may log on first.
void AdministratorRetry(SetupState& state);
