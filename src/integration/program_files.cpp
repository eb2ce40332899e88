#include "integration/program_files.h"

#include "base/file_system.h"
#include "base/text_ops.h"
#include "paths/path_variables.h"
#include "setup/run_failure.h"

namespace {

const char kProgramPackageName[] = "setup.pck";
const char kDataPackageName[] = "data.pck";

void AdvanceProgressOf(void* state, const PackEntry& entry) { AdvanceProgress(*(SetupState*)state, entry); }

bool RetryInUse(void* context, const Str& path) {
    SetupState& state = *(SetupState*)context;
    QuestionText question;
    question.caption = GetText(state.run.texts, Text::Error_Titel);
    question.text = ReplaceAll(GetText(state.run.texts, Text::Error_InUse), "$Path", path);
    question.target = path;
    return Ask(*state.run.ui, Question::RetryFileInUse, question);
}

// Ends the run for a package that did not open, check or unpack; true when it did.
bool Judge(SetupState& state, const PackArchive& archive, PackStatus status) {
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
bool Check(SetupState& state, PackArchive& archive, const PackagePlace& package) {
    PackStatus status = PackOpen(archive, package.path, package.start, package.length);
    if (status == PackStatus::Ok) status = PackVerify(archive);
    return Judge(state, archive, status);
}

bool Unpack(SetupState& state, PackArchive& archive, const Str& directory, bool showProgress) {
    archive.progress = showProgress ? AdvanceProgressOf : nullptr;
    archive.adminRetry = OfferLoginBeforeRetry;
    archive.retryInUse = RetryInUse;
    archive.replaceInUseAtRestart = true;
    archive.context = &state;
    if (showProgress) {
        state.run.ProgressCount = 0;
        state.run.ui->setProgressRange(state.run.ui->context, archive.totalSize);
    }
    PackStatus status = PackExtractAll(archive, directory, state.config.NoCopyExt);
    for (const Str& file : archive.restartFiles) state.run.RestartFiles.Push(file);
    return Judge(state, archive, status);
}

// With `extension` beside the setup program, or `name` in the workspace or inside the setup program.
PackagePlace PackageOf(const SetupState& state, const FileStretch& inPlace, const char* name, const char* extension) {
    PackagePlace place;
    if (state.config.Split != 0) {
        place.path = state.paths.SetupExePath;
        if (EndsWithIgnoringCase(place.path, ".exe")) place.path.Resize(place.path.size() - 4);
        place.path += extension;
    } else if (inPlace.length != 0) {
        place.path = state.paths.SetupExePath;
        place.start = inPlace.start;
        place.length = inPlace.length;
    } else {
        place.path = state.paths.SetupTmpDir + name;
    }
    return place;
}

}  // namespace

void OfferLoginBeforeRetry(void* state) { Ask(*((SetupState*)state)->run.ui, Question::LogOnAsAdministrator); }

void LeaveProductPackagesInPlace(SetupState& state, PackArchive& archive) {
    for (PackEntry& entry : archive.entries) {
        if (entry.kind != kPackFile || entry.size == 0 || entry.storedSize != entry.size) continue;
        FileStretch* stretch = EqualsIgnoringCase(entry.name, kProgramPackageName) ? &state.paths.ProgramPackageInPlace
                               : EqualsIgnoringCase(entry.name, kDataPackageName) ? &state.paths.DataPackageInPlace
                                                                            : nullptr;
        if (!stretch) continue;
        stretch->start = entry.position;
        stretch->length = entry.size;
        entry.kind = kPackLeftInPlace;
    }
}

PackagePlace ProgramPackage(const SetupState& state) {
    return PackageOf(state, state.paths.ProgramPackageInPlace, kProgramPackageName, ".pcj");
}

PackagePlace DataPackage(const SetupState& state) {
    return PackageOf(state, state.paths.DataPackageInPlace, kDataPackageName, ".dcj");
}

void AdvanceProgress(SetupState& state, const PackEntry& entry) {
    state.run.ProgressCount += entry.size;
    state.run.ui->setProgressPosition(state.run.ui->context, state.run.ProgressCount);
    state.run.ui->drainEvents(state.run.ui->context);
}

bool UnpackProgramFiles(SetupState& state, bool showProgress) {
    // Both packages are checked whole before the first file is written.
    PackArchive programs, data;
    const PackagePlace dataPackage = DataPackage(state);
    const bool hasData = dataPackage.length != 0 || IsFile(dataPackage.path);
    if (!Check(state, programs, ProgramPackage(state)) || (hasData && !Check(state, data, dataPackage)))
        return false;
    state.run.InstalledBytes = (uint64_t)programs.totalSize + data.totalSize;

    if (!IsDirectory(state.paths.InstallDir) && !MakePath(state.paths.InstallDir) &&
        Ask(*state.run.ui, Question::LogOnAsAdministrator))
        MakePath(state.paths.InstallDir);
    if (!IsDirectory(state.paths.InstallDir)) return FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, state.paths.InstallDir);
    if (!Unpack(state, programs, state.paths.InstallDir, showProgress)) return false;
    if (!hasData) return true;
    if (!MakePath(state.paths.DataDir)) return FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, state.paths.DataDir);
    return Unpack(state, data, state.paths.DataDir, showProgress);
}
