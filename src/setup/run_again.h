// A run for every user that lacks an administrator's rights starts its program again with them.
#pragma once
#include <stdint.h>

#include "base/str.h"

// Tells the new run that it is for every user: it ends rather than asking for the rights again.
extern const char kAllUsersSwitch[];

// Starts `program` again with an administrator's rights (Windows asks the user), with this run's
// arguments followed by kAllUsersSwitch; waits for it and gives its exit code. False when it did
// not start, the user's refusal included.
bool RunAgainForAllUsers(const Str& program, uint32_t& exitCode);
