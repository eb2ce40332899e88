#include "package/program_files.h"

#include <windows.h>
#include <commctrl.h>

#include "paths/path_variables.h"
#include "setup/text_ops.h"
#include "wizard/admin_login.h"

namespace {

// The run whose bar AdvanceProgress moves: the package reader calls it without arguments.
SetupState* progressState = nullptr;

void Unpack(SetupState& state, const Str& package, const Str& directory, bool showProgress) {
    PackOpen(state.archive, package, showProgress ? AdvanceProgress : nullptr);
    if (showProgress) {
        state.ProgressCount = 0;
        SendMessageA((HWND)state.ProgressBar, PBM_SETRANGE32, 0, (LPARAM)state.archive.totalSize);
    }
    PackExtractAll(state.archive, directory, state.NoCopyExt);
    PackClose(state.archive);
}

}  // namespace

Str ProgramPackagePath(const SetupState& state) {
    return state.Split == 0 ? state.SetupTmpDir + "setup.pck" : ReplaceAll(state.SetupExePath, ".exe", ".pcj");
}

Str DataPackagePath(const SetupState& state) {
    return state.Split == 0 ? state.SetupTmpDir + "data.pck" : ReplaceAll(state.SetupExePath, ".exe", ".dcj");
}

void AdvanceProgress() {
    SetupState& state = *progressState;
    state.ProgressCount += state.archive.entries[state.archive.current].size;
    SendMessageA((HWND)state.ProgressBar, PBM_SETPOS, (WPARAM)state.ProgressCount, 0);
}

void UnpackProgramFiles(SetupState& state, bool showProgress) {
    progressState = &state;
    if (!IsDirectory(state.InstallDir) && !MakePath(state.InstallDir) && !IsAdministrator()) {
        Login(state);
        MakePath(state.InstallDir);
    }
    Unpack(state, ProgramPackagePath(state), state.InstallDir, showProgress);
    Str data = DataPackagePath(state);
    if (!IsFile(data)) return;
    MakePath(state.DataDir);
    Unpack(state, data, state.DataDir, showProgress);
}
