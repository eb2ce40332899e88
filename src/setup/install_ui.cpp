/*
 * Builds kSilentUi, the table for a /Q run. It has a null context, its show and progress functions
 * do nothing, and SilentAnswer gives a fixed answer to each question.
 */
#include "setup/install_ui.h"

namespace {

void NoLine(void*, const Str&) {}
void NoReplacedLine(void*, uint32_t, const Str&) {}
void NoProgress(void*, uint32_t) {}
void NoEvents(void*) {}
void NoError(void*, const Str&, const Str&) {}

bool SilentAnswer(void*, Question question, const QuestionText&) {
    switch (question) {
        case Question::TakeAssociation: return true;
        case Question::ProductRunning:
        case Question::ReplaceExistingFile:
        case Question::LogOnAsAdministrator:
        case Question::RetryFileInUse:
        case Question::ForAllUsers: return false;
    }
    // Covers a Question value outside the named ones.
    return false;
}

}  // namespace

// The order must follow InstallUi's members: context, showLine, replaceLine, setProgressRange,
// setProgressPosition, drainEvents, ask, reportError.
const InstallUi kSilentUi = {nullptr, NoLine, NoReplacedLine, NoProgress, NoProgress, NoEvents, SilentAnswer, NoError};
