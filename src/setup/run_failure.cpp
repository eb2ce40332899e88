/*
 * Keeps the exit code of a run's first failure and shows that failure's message once. ExitCodeOf
 * turns the final state into the process's exit code.
 */
#include "setup/run_failure.h"

#include "base/run_log.h"
#include "base/text_ops.h"

bool KeepFirstFailure(SetupState& state, ExitCode code) {
    // kExitDone means that no failure has been kept yet.
    if (state.run.ExitCode != kExitDone) return false;
    state.run.ExitCode = code;
    return true;
}

void ShowFailure(const SetupState& state, Text message, const Str& path) {
    const Str text = ReplaceAll(GetText(state.run.texts, message), "$Path", path);
    RunLog("Failure", text);
    ReportError(*state.run.ui, GetText(state.run.texts, Text::Error_Titel), text);
}

bool FailRun(SetupState& state, ExitCode code, Text message, const Str& path) {
    // A later failure neither shows its message nor changes the code.
    if (KeepFirstFailure(state, code)) ShowFailure(state, message, path);
    return false;
}

uint32_t ExitCodeOf(const SetupState& state) {
    if (state.run.ExitCode != kExitDone) return state.run.ExitCode;
    // Either a reboot request or files waiting to be replaced at the next start makes a successful
    // run end with kExitRestartNeeded.
    return state.run.Reboot || !state.run.RestartFiles.empty() ? kExitRestartNeeded : kExitDone;
}
