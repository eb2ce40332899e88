#include "setup/run_failure.h"

#include "base/text_ops.h"

bool KeepFirstFailure(SetupState& state, ExitCode code) {
    if (state.ExitCode != kExitDone) return false;
    state.ExitCode = code;
    return true;
}

void ShowFailure(const SetupState& state, Text message, const Str& path) {
    ReportError(*state.ui, GetText(state.texts, Text::Error_Titel),
                ReplaceAll(GetText(state.texts, message), "$Path", path));
}

bool FailRun(SetupState& state, ExitCode code, Text message, const Str& path) {
    if (KeepFirstFailure(state, code)) ShowFailure(state, message, path);
    return false;
}

uint32_t ExitCodeOf(const SetupState& state) {
    if (state.ExitCode != kExitDone) return state.ExitCode;
    return state.Reboot || !state.RestartFiles.empty() ? kExitRestartNeeded : kExitDone;
}
