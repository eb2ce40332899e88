/*
 * Checks and unpacks the product's packages. The program package and, when its file exists, the
 * data package are both opened and decoded whole before the installation directory is created or
 * any file is written. Each package is then extracted into its own directory. The helpers connect
 * the setup's dialogs and progress bar to the archive's hooks through its context pointer, which
 * holds the SetupState. Judge turns each package status into success or an ended run.
 */
#include "package/program_files.h"

#include "base/file_system.h"
#include "base/text_ops.h"
#include "paths/path_variables.h"
#include "setup/run_failure.h"

namespace {

void AdvanceProgressOf(void* state, const PackEntry& entry) { AdvanceProgress(*(SetupState*)state, entry); }

void RetryAsAdministrator(void* state) { Ask(*((SetupState*)state)->ui, Question::LogOnAsAdministrator); }

// Asks whether to try a file in use again, with $Path in the error text replaced by the file; the
// answer is Ask's result.
bool RetryInUse(void* context, const Str& path) {
    SetupState& state = *(SetupState*)context;
    QuestionText question;
    question.caption = GetText(state.texts, Text::Error_Titel);
    question.text = ReplaceAll(GetText(state.texts, Text::Error_InUse), "$Path", path);
    question.target = path;
    return Ask(*state.ui, Question::RetryFileInUse, question);
}

// Ends the run for a package that did not open, check or unpack; true when it did.
bool Judge(SetupState& state, const PackArchive& archive, PackStatus status) {
    // Ok, HeldBack and ReplacedAtRestart count as success; the two failure groups end the run with
    // different exit codes, each naming the archive's problem.
    switch (status) {
        case PackStatus::Ok:
        case PackStatus::HeldBack:
        case PackStatus::ReplacedAtRestart: return true;
        case PackStatus::NotWritten: return FailRun(state, kExitCannotWrite, Text::Error_Write, archive.problem);
        case PackStatus::Missing:
        case PackStatus::Damaged: return FailRun(state, kExitDamagedPackage, Text::Error_Damaged, archive.problem);
    }
    return false;
}

// Opens the package and decodes every entry against its checksum, writing nothing.
bool Check(SetupState& state, PackArchive& archive, const Str& package) {
    PackStatus status = PackOpen(archive, package);
    // Verification runs only on a package that opened; a failed open is judged as it stands.
    if (status == PackStatus::Ok) status = PackVerify(archive);
    return Judge(state, archive, status);
}

bool Unpack(SetupState& state, PackArchive& archive, const Str& directory, bool showProgress) {
    archive.progress = showProgress ? AdvanceProgressOf : nullptr;
    archive.adminRetry = RetryAsAdministrator;
    archive.retryInUse = RetryInUse;
    archive.replaceInUseAtRestart = true;
    archive.context = &state;
    if (showProgress) {
        // The count restarts for each package, so with a data package the bar runs from 0 to each
        // package's total in turn.
        state.ProgressCount = 0;
        state.ui->setProgressRange(state.ui->context, archive.totalSize);
    }
    PackStatus status = PackExtractAll(archive, directory, state.NoCopyExt);
    // Restart files are handed on even when the extraction failed, before Judge decides.
    for (const Str& file : archive.restartFiles) state.RestartFiles.Push(file);
    return Judge(state, archive, status);
}

Str SidePackagePath(const Str& setupExePath, const char* extension) {
    Str path = setupExePath;
    // E.g. "C:\dl\Setup.EXE" with ".pcj" gives "C:\dl\Setup.pcj"; a name without ".exe" keeps it
    // and gets the extension appended.
    if (EndsWithIgnoringCase(path, ".exe")) path.Resize(path.size() - 4);
    return path + extension;
}

}  // namespace

Str ProgramPackagePath(const SetupState& state) {
    return state.Split == 0 ? state.SetupTmpDir + "setup.pck" : SidePackagePath(state.SetupExePath, ".pcj");
}

Str DataPackagePath(const SetupState& state) {
    return state.Split == 0 ? state.SetupTmpDir + "data.pck" : SidePackagePath(state.SetupExePath, ".dcj");
}

void AdvanceProgress(SetupState& state, const PackEntry& entry) {
    state.ProgressCount += entry.size;
    state.ui->setProgressPosition(state.ui->context, state.ProgressCount);
    state.ui->drainEvents(state.ui->context);
}

bool UnpackProgramFiles(SetupState& state, bool showProgress) {
    // Both packages are checked whole before the first file is written.
    PackArchive programs, data;
    Str dataPackage = DataPackagePath(state);
    // Only the presence of this file decides whether a data package is checked and unpacked.
    bool hasData = IsFile(dataPackage);
    if (!Check(state, programs, ProgramPackagePath(state)) || (hasData && !Check(state, data, dataPackage)))
        return false;

    // A failed creation asks the user to log on as administrator and, on a yes, tries once more;
    // the check below decides either way.
    if (!IsDirectory(state.InstallDir) && !MakePath(state.InstallDir) &&
        Ask(*state.ui, Question::LogOnAsAdministrator))
        MakePath(state.InstallDir);
    if (!IsDirectory(state.InstallDir)) return FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, state.InstallDir);
    if (!Unpack(state, programs, state.InstallDir, showProgress)) return false;
    if (!hasData) return true;
    if (!MakePath(state.DataDir)) return FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, state.DataDir);
    return Unpack(state, data, state.DataDir, showProgress);
}
