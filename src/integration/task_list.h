// The task list of group "UserTask" in setup.ini: further shortcuts, copies from the setup package,
// registry values, settings-file keys, registered components or programs run once, and file-type
// associations. Each result that the uninstaller may have to undo leaves an uninstall record.
#pragma once
#include <stdint.h>

#include "setup/setup_state.h"
#include "base/str.h"

// Performs every task in order and fills state.run.UninstallRecords, which it clears first, then
// adds the earlier installation's records that this run did not make again. With
// `headerLine` and a task count that is not 0 the progress list gets its line for the tasks first.
void RunTaskList(SetupState& state, bool headerLine);

// Field `index` (from 1) of a task's "|"-separated text; "" beyond the last one.
Str TaskField(const Str& task, uint32_t index);

// A path of a task: a text with exactly two "%" has its path variables replaced, any other text
// (absolute paths included) is taken as relative to InstallDir.
Str ResolveTaskPath(const SetupState& state, const Str& text);
