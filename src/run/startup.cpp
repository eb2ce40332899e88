/*
 * Prepares a run: COM, common controls and the script host, then the switches, the log, the UI
 * table and the paths of a private workspace. The workspace is a folder named by a new GUID under
 * the user's temporary folder; it is created before the journal is opened there and the setup's
 * own package is extracted into it. ChooseInstallScope later settles a per-user or all-user
 * installation: it asks, runs the setup again with an administrator's rights, or fails the run.
 * Every failure goes through FailRun or KeepFirstFailure, so the exit code of the first failure is
 * the one that stays.
 */
#include "run/startup.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "base/file_system.h"
#include "base/journal.h"
#include "base/programs.h"
#include "base/run_log.h"
#include "base/text_ops.h"
#include "integration/script.h"
#include "package/pack_reader.h"
#include "integration/program_files.h"
#include "setup/command_line.h"
#include "setup/run_again.h"
#include "setup/run_failure.h"

namespace {

// GetTempPathA may return a short 8.3 path. GetLongPathNameA expands it, and when it returns 0 the
// short form is kept. The trailing backslash lets callers append names directly.
Str TempDirectoryLong() {
    char shortPath[MAX_PATH + 1] = {};
    char longPath[MAX_PATH + 1] = {};
    GetTempPathA(sizeof shortPath, shortPath);
    Str path = GetLongPathNameA(shortPath, longPath, sizeof longPath) ? longPath : shortPath;
    if (!path.EndsWith('\\')) path += '\\';
    return path;
}

// A null module handle names the running executable itself.
Str ModulePath() {
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// Strips blanks and both kinds of slash from the end: "C:\Temp\{GUID}\" gives "C:\Temp\{GUID}". A
// string made only of such characters gives "".
Str WithoutTrailingSeparators(const Str& path) {
    uint32_t end = path.size();
    while (end > 0 && (path[end - 1] == ' ' || path[end - 1] == '\\' || path[end - 1] == '/')) --end;
    return path.Sub(0, end);
}

// Also counts as success when the folder already exists, for example on the second try after a
// login.
bool CreateWorkspaceDirectory(const Str& directory) {
    return CreateDirectoryA(directory.c_str(), nullptr) || IsDirectory(directory);
}

bool CreateWorkspace(SetupState& state) {
    Str directory = WithoutTrailingSeparators(state.paths.SetupTmpDir);
    if (CreateWorkspaceDirectory(directory)) return true;
    // A second try happens only when Ask returns true. kSilentUi answers this question false, so a
    // silent run goes straight to the error.
    if (Ask(*state.run.ui, Question::LogOnAsAdministrator) && CreateWorkspaceDirectory(directory)) return true;
    ReportError(*state.run.ui, GetText(state.run.texts, Text::Requester_RQ6_Titel), GetText(state.run.texts, Text::Requester_RQ6_Msg));
    // Does not overwrite an exit code that an earlier failure already set.
    KeepFirstFailure(state, kExitCannotWrite);
    return false;
}

}  // namespace

// StringFromGUID2 returns the length including the terminating zero, so the loop stops one short
// of it; the 38 characters with braces remain. GUID text is ASCII, so narrowing each WCHAR to char
// keeps it exact. A return of 0 leaves the text empty.
Str NewGuidString() {
    GUID guid;
    WCHAR wide[40] = {};
    CoCreateGuid(&guid);
    int length = StringFromGUID2(guid, wide, 40);
    Str text;
    for (int i = 0; i + 1 < length; ++i) text += (char)wide[i];
    return text;
}

bool StartSetup(SetupState& state, const char* commandLine, const InstallUi& interactiveUi) {
    CoInitialize(nullptr);
    InitCommonControls();
    CreateScriptHost(state.run.scriptHost);

    ReadSwitches(commandLine, state.switches);
    // The log is opened before the first RunLog, so the command line itself ends up in the log
    // file.
    if (state.switches.Log) RunLogOpen(state.switches.LogPath, "Setup");
    RunLog("Setup", commandLine);
    // From here on every question and message of the run goes through this table.
    state.run.ui = state.switches.Quiet ? &kSilentUi : &interactiveUi;
    // Each run gets a fresh folder of the form temp folder + {GUID} + "\".
    state.paths.SetupTmpDir = TempDirectoryLong() + NewGuidString() + "\\";
    state.paths.SetupExePath = ModulePath();
    state.paths.SetupIniPath = state.paths.SetupTmpDir + "setup.ini";
    state.run.Page = 1;
    state.paths.SetupExeDir = FolderPartOf(state.paths.SetupExePath);
    // Set in this process's environment, so programs started later inherit them unless they are
    // given another environment.
    SetEnvironmentVariableA("SetupExeDir", state.paths.SetupExeDir.c_str());
    SetEnvironmentVariableA("SetupTmpDir", state.paths.SetupTmpDir.c_str());
    // An empty table lets GetText serve the error texts of CreateWorkspace and FailRun before the
    // language file is loaded.
    TextTableCreate(state.run.texts, "", "");

    if (!CreateWorkspace(state)) return false;
    if (!JournalCreate(state.paths.SetupTmpDir + kJournalName))
        return FailRun(state, kExitCannotWrite, Text::Error_Write, state.paths.SetupTmpDir + kJournalName);
    // Before anything is read of the machine: a killed run's half-done installation is undone.
    JournalRecoverKilledRuns();
    // The setup's own package is checked as it is unpacked: damage of any kind ends the run.
    PackArchive archive;
    // Lets the pack reader offer a login through OfferLoginBeforeRetry, with this run's state as
    // its context.
    archive.adminRetry = OfferLoginBeforeRetry;
    archive.context = &state;
    PackStatus status = PackOpen(archive, state.paths.SetupExePath);
    if (status == PackStatus::Ok) {
        LeaveProductPackagesInPlace(state, archive);
        status = PackExtractAll(archive, state.paths.SetupTmpDir, "");
    }
    // A failed write names the path in archive.problem. Any other status from opening or
    // extracting counts as a damaged package and names the setup's executable.
    if (status == PackStatus::NotWritten) return FailRun(state, kExitCannotWrite, Text::Error_Write, archive.problem);
    if (status != PackStatus::Ok) return FailRun(state, kExitDamagedPackage, Text::Error_Damaged, state.paths.SetupExePath);
    return true;
}

bool ChooseInstallScope(SetupState& state) {
    // Set before the checks: Admin gives false, User gives true, and both return at once.
    state.run.PerUser = state.config.Mode == InstallMode::User;
    if (state.config.Mode != InstallMode::Choice) return true;
    QuestionText question;
    question.caption = GetText(state.run.texts, Text::Install_Window);
    question.text = GetText(state.run.texts, Text::Install_ForAllUsers);
    // /ALLUSERS skips the question and goes straight on as an installation for every user.
    const bool asked = !state.switches.AllUsers;
    // kSilentUi answers ForAllUsers false, so a silent run without /ALLUSERS installs for the user
    // alone.
    if (asked && !Ask(*state.run.ui, Question::ForAllUsers, question)) {
        state.run.PerUser = true;
        return true;
    }
    if (HasAdministratorRights()) return true;
    // Only an answer of the user starts the setup again: the new run has /ALLUSERS, so a run that
    // still lacks the rights ends instead of asking Windows over and over.
    if (asked) {
        uint32_t exitCode;
        // The run's end logs the new run's exit code as its own.
        if (RunAgainForAllUsers(state.paths.SetupExePath, exitCode)) {
            // Set directly rather than through KeepFirstFailure, so the code of the new run
            // replaces this run's own.
            state.run.ExitCode = exitCode;
            return false;
        }
    }
    // Reached with /ALLUSERS but without the rights, or when the new run did not start, for
    // example because the user refused.
    return FailRun(state, kExitNeedsAdministrator, Text::Error_Administrator, "");
}
