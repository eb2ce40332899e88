/*
 * Copies a setup file to its target. It asks before replacing an existing file and offers one more
 * attempt after a failed copy. Each target is noted in the journal before it is written.
 */
#include "integration/file_copy.h"

#include <windows.h>

#include "base/file_system.h"
#include "base/journal.h"
#include "setup/run_failure.h"

bool CopyWithVersionCheck(SetupState& state, const Str& source, const Str& target) {
    QuestionText question;
    question.source = source;
    question.target = target;
    if (IsFile(target) && !Ask(*state.run.ui, Question::ReplaceExistingFile, question)) return false;
    return CopyFileWithRetry(state, source, target);
}

bool CopyFileWithRetry(SetupState& state, const Str& source, const Str& target) {
    // When the journal cannot note the target, the run fails before anything is copied.
    if (!JournalNoteFile(target)) return FailRun(state, kExitCannotWrite, Text::Error_Write, target);
    if (CopyFileA(source.c_str(), target.c_str(), FALSE)) return true;
    // The second copy follows only when the user answers yes to the LogOnAsAdministrator question.
    if (!Ask(*state.run.ui, Question::LogOnAsAdministrator)) return false;
    if (CopyFileA(source.c_str(), target.c_str(), FALSE)) return true;
    ReportError(*state.run.ui, GetText(state.run.texts, Text::Requester_RQ6_Titel), GetText(state.run.texts, Text::Requester_RQ6_Msg));
    // The failure is kept only when no earlier one was recorded.
    KeepFirstFailure(state, kExitCannotWrite);
    return false;
}
