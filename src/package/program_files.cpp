#include "package/program_files.h"

#include "base/file_system.h"
#include "base/text_ops.h"
#include "paths/path_variables.h"

namespace {

void AdvanceProgressOf(void* state, const PackEntry& entry) { AdvanceProgress(*(SetupState*)state, entry); }

void RetryAsAdministrator(void* state) { Ask(*((SetupState*)state)->ui, Question::LogOnAsAdministrator); }

void Unpack(SetupState& state, const Str& package, const Str& directory, bool showProgress) {
    PackArchive archive;
    archive.progress = showProgress ? AdvanceProgressOf : nullptr;
    archive.adminRetry = RetryAsAdministrator;
    archive.context = &state;
    PackOpen(archive, package);
    if (showProgress) {
        state.ProgressCount = 0;
        state.ui->setProgressRange(state.ui->context, archive.totalSize);
    }
    PackExtractAll(archive, directory, state.NoCopyExt);
}

}  // namespace

Str ProgramPackagePath(const SetupState& state) {
    return state.Split == 0 ? state.SetupTmpDir + "setup.pck" : ReplaceAll(state.SetupExePath, ".exe", ".pcj");
}

Str DataPackagePath(const SetupState& state) {
    return state.Split == 0 ? state.SetupTmpDir + "data.pck" : ReplaceAll(state.SetupExePath, ".exe", ".dcj");
}

void AdvanceProgress(SetupState& state, const PackEntry& entry) {
    state.ProgressCount += entry.size;
    state.ui->setProgressPosition(state.ui->context, state.ProgressCount);
    state.ui->drainEvents(state.ui->context);
}

void UnpackProgramFiles(SetupState& state, bool showProgress) {
    if (!IsDirectory(state.InstallDir) && !MakePath(state.InstallDir) &&
        Ask(*state.ui, Question::LogOnAsAdministrator))
        MakePath(state.InstallDir);
    Unpack(state, ProgramPackagePath(state), state.InstallDir, showProgress);
    Str data = DataPackagePath(state);
    if (!IsFile(data)) return;
    MakePath(state.DataDir);
    Unpack(state, data, state.DataDir, showProgress);
}
