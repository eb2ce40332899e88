#include "integration/program_files.h"

#include <windows.h>

#include "base/file_system.h"
#include "base/journal.h"
#include "base/numbers.h"
#include "base/text_ops.h"
#include "paths/install_dir.h"
#include "paths/path_variables.h"
#include "setup/run_failure.h"
#include "setup/uninstall_data.h"

namespace {

const char kProgramPackageName[] = "setup.pck";
const char kDataPackageName[] = "data.pck";

bool AdvanceProgressOf(void* state, const PackEntry& entry) { return AdvanceProgress(*(SetupState*)state, entry); }

bool RetryInUse(SetupState& state, const Str& path) {
    QuestionText question;
    question.caption = GetText(state.run.texts, Text::Error_Titel);
    question.text = ReplaceAll(GetText(state.run.texts, Text::Error_InUse), "$Path", path);
    question.target = path;
    return Ask(*state.run.ui, Question::RetryFileInUse, question);
}

// Ends the run for a package that did not open or stage; true when it did.
bool Judge(SetupState& state, const PackArchive& archive, PackStatus status) {
    switch (status) {
        case PackStatus::Ok:
        case PackStatus::HeldBack: return true;
        case PackStatus::NotWritten:
            // Cancelled: the undoing says so.
            return state.run.Cancelled ? false : FailRun(state, kExitCannotWrite, Text::Error_Write, archive.problem);
        case PackStatus::Missing:
        case PackStatus::Damaged: return FailRun(state, kExitDamagedPackage, Text::Error_Damaged, archive.problem);
    }
    return false;
}

// Every file of the package, staged and kept aside as the installation does it, must fit the
// path limit of Windows below `directory`.
bool FitsPathLimit(SetupState& state, const PackArchive& archive, const Str& directory) {
    for (const PackEntry& entry : archive.entries) {
        const Str path = directory + entry.name;
        if (path.size() + sizeof kStagedSuffix - 1 >= MAX_PATH)
            return FailRun(state, kExitDamagedPackage, Text::Error_Path, path);
    }
    return true;
}

// What the installation already in `directory` recorded: the folders it made and its task
// records. Nothing when there is none.
void ReadEarlierInstallation(const Str& directory, Str& progDirCreated, Str& dataDirCreated, Vec<Str>& records) {
    SettingsFile data;
    const Str path = directory + kUninstallDataName;
    if (!IsFile(path) || !SettingsOpen(data, path)) return;
    data.readOnly = true;
    ReadCreatedFolders(data, progDirCreated, dataDirCreated);
    ReadTaskRecordTexts(data, records);
}

// Notes the topmost folder that this installation makes for `directory` as a whole, before it is
// made, and keeps it in `created`.
// When the folder is already there, `created` keeps what an earlier installation into it recorded,
// so that after a reinstall the uninstaller still removes the folders the first one made.
bool NoteMadeFolder(SetupState& state, const Str& directory, const Str& recorded, Str& created) {
    created = TopmostMissingFolder(directory);
    if (!created.empty()) return JournalNoteTree(created) || FailRun(state, kExitCannotWrite, Text::Error_Write, created);
    if (!recorded.empty() && StartsWithIgnoringCase(WithTrailingBackslash(directory), WithTrailingBackslash(recorded).c_str()))
        created = recorded;
    return true;
}

// Opens the package; its entries are checked against their checksums as they are staged.
bool Open(SetupState& state, PackArchive& archive, const PackagePlace& package) {
    return Judge(state, archive, PackOpen(archive, package.path, package.start, package.length));
}

// Stages the package's files below `directory`; into a folder that this installation made they go
// straight to their places (the folder goes whole when the installation is undone).
bool Stage(SetupState& state, PackArchive& archive, const Str& directory, bool showProgress) {
    archive.progress = showProgress ? AdvanceProgressOf : nullptr;
    archive.adminRetry = OfferLoginBeforeRetry;
    archive.stagingSuffix = JournalInNewTree(directory) ? "" : kStagedSuffix;
    archive.context = &state;
    return Judge(state, archive, PackExtractAll(archive, directory, state.config.NoCopyExt));
}

// Puts every staged file into place. A file that another program holds is asked about; if it
// stays held, the staged file replaces it when Windows next starts (RestartFiles).
bool PlaceStagedFiles(SetupState& state, const PackArchive& archive) {
    if (!archive.stagingSuffix || !*archive.stagingSuffix) return true;
    for (const Str& path : archive.staged) {
        bool inUse = false;
        while (!JournalPlaceFile(path, inUse)) {
            if (!inUse) return FailRun(state, kExitCannotWrite, Text::Error_Write, path);
            if (RetryInUse(state, path)) continue;
            if (!ReplaceAtRestart(path + kStagedSuffix, path) || !state.run.RestartFiles.Push(path))
                return FailRun(state, kExitCannotWrite, Text::Error_Write, path);
            break;
        }
    }
    return true;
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

// The free bytes of the drive that `directory` is on (it need not exist yet: the nearest folder
// above it that does is asked), and that drive's root in `drive`. A drive that cannot be asked
// counts as roomy: the writes then find out.
uint64_t FreeBytesFor(const Str& directory, Str& drive) {
    Str existing = WithTrailingBackslash(directory);
    while (existing.size() > 1 && !IsDirectory(existing)) existing = FolderPartOf(existing.Sub(0, existing.size() - 1));
    char root[MAX_PATH] = {};
    ULARGE_INTEGER free;
    if (existing.size() <= 1 || !GetVolumePathNameA(existing.c_str(), root, MAX_PATH) ||
        !GetDiskFreeSpaceExA(root, &free, nullptr, nullptr))
        return ~(uint64_t)0;
    drive = root;
    return free.QuadPart;
}

bool NotEnoughRoom(SetupState& state, const Str& drive, uint64_t missing) {
    if (KeepFirstFailure(state, kExitCannotWrite)) {
        Str megabytes = UnsignedDecimalText((uint32_t)((missing + (1u << 20) - 1) >> 20));
        ReportError(*state.run.ui, GetText(state.run.texts, Text::Error_Titel),
                    ReplaceAll(ReplaceAll(GetText(state.run.texts, Text::Error_Space), "$Path", drive), "$Size",
                               megabytes));
    }
    return false;
}

// Whether the drives of the installation and data directories hold the packages' files, as the
// index gives their sizes; both on one drive, it must hold both.
bool HasRoom(SetupState& state, uint64_t programBytes, uint64_t dataBytes) {
    Str programDrive, dataDrive;
    const uint64_t programFree = FreeBytesFor(state.paths.InstallDir, programDrive);
    uint64_t needed = programBytes;
    if (dataBytes != 0) {
        const uint64_t dataFree = FreeBytesFor(state.paths.DataDir, dataDrive);
        if (EqualsIgnoringCase(dataDrive, programDrive.c_str()))
            needed += dataBytes;
        else if (dataBytes > dataFree)
            return NotEnoughRoom(state, dataDrive, dataBytes - dataFree);
    }
    return needed <= programFree || NotEnoughRoom(state, programDrive, needed - programFree);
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

bool AdvanceProgress(SetupState& state, const PackEntry& entry) {
    state.run.ProgressCount += entry.size;
    state.run.ui->setProgressPosition(state.run.ui->context, state.run.ProgressCount);
    state.run.ui->drainEvents(state.run.ui->context);
    return !state.run.Cancelled;
}

bool UnpackProgramFiles(SetupState& state, bool showProgress) {
    PackArchive programs, data;
    const PackagePlace dataPackage = DataPackage(state);
    const bool hasData = dataPackage.length != 0 || IsFile(dataPackage.path);
    if (!Open(state, programs, ProgramPackage(state)) || (hasData && !Open(state, data, dataPackage)) ||
        !FitsPathLimit(state, programs, state.paths.InstallDir) || !FitsPathLimit(state, data, state.paths.DataDir))
        return false;
    state.run.InstalledBytes = (uint64_t)programs.totalSize + data.totalSize;
    // Before the first folder is made: a drive too small ends the run with nothing written.
    if (!HasRoom(state, programs.totalSize, data.totalSize)) return false;

    if (!JournalStart()) return FailRun(state, kExitCannotWrite, Text::Error_Write, state.paths.SetupTmpDir);
    Str progDirMade, dataDirMade;
    ReadEarlierInstallation(state.paths.InstallDir, progDirMade, dataDirMade, state.run.EarlierRecords);
    if (!NoteMadeFolder(state, state.paths.InstallDir, progDirMade, state.paths.InstallDirCreated)) return false;
    if (!IsDirectory(state.paths.InstallDir) && !MakePath(state.paths.InstallDir) &&
        Ask(*state.run.ui, Question::LogOnAsAdministrator))
        MakePath(state.paths.InstallDir);
    if (!IsDirectory(state.paths.InstallDir)) return FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, state.paths.InstallDir);
    if (showProgress) {
        state.run.ProgressCount = 0;
        state.run.ui->setProgressRange(state.run.ui->context, state.run.InstalledBytes);
    }
    if (!Stage(state, programs, state.paths.InstallDir, showProgress)) return false;
    if (hasData) {
        if (!NoteMadeFolder(state, state.paths.DataDir, dataDirMade, state.paths.DataDirCreated)) return false;
        if (!MakePath(state.paths.DataDir))
            return FailRun(state, kExitBadInstallDir, Text::Error_InstallDir, state.paths.DataDir);
    }
    // Every file is staged and checked before the first one takes its place.
    if (hasData && !Stage(state, data, state.paths.DataDir, showProgress)) return false;
    JournalCommitBegins();
    return PlaceStagedFiles(state, programs) &&
           PlaceStagedFiles(state, data);
}
