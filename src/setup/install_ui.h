// What a run shows and asks, behind one table of functions and a context: the wizard answers with
// its windows (wizard/wizard_ui.h), the silent run of /Q without any window. The steps of the run
// never open a window themselves.
#pragma once
#include <stdint.h>

#include "base/str.h"

enum class Question : uint8_t {
    // The product runs: go on anyway (true) or end the run (false). Caption and text are given.
    ProductRunning,
    // A file of the task list is already at `target`: replace it with `source`?
    ReplaceExistingFile,
    // Caption and text ask whether files of an extension are to open with the product.
    TakeAssociation,
    // A directory or file could not be made: true when a user without administrator rights was
    // offered the login, so that the step is worth trying once more.
    LogOnAsAdministrator,
    // Another program holds the file `target`: true to try once more; false lets it be replaced
    // when Windows next starts. Caption and text are given.
    RetryFileInUse,
    // Install for every user of the machine (true) or for the user alone (false)? Caption and text
    // are given.
    ForAllUsers,
};

struct QuestionText {
    Str caption;
    Str text;
    Str source;
    Str target;
};

struct InstallUi {
    void* context;
    // A line of the progress list.
    void (*showLine)(void* context, const Str& line);
    // A new text for a line shown before, counted from 0.
    void (*replaceLine)(void* context, uint32_t item, const Str& line);
    // The progress bar: its maximum, then the position within it.
    void (*setProgressRange)(void* context, uint32_t maximum);
    void (*setProgressPosition)(void* context, uint32_t position);
    // Takes every pending window event after a unit of work: the windows repaint, input is dropped.
    void (*drainEvents)(void* context);
    bool (*ask)(void* context, Question question, const QuestionText& details);
    // Something went wrong that the user must know.
    void (*reportError)(void* context, const Str& caption, const Str& text);
};

// The silent run's answers: the product running ends the run, a file that is there stays, an
// association is taken, no login is offered, a file in use is replaced at the next start, the
// product is for the user alone; nothing is shown.
extern const InstallUi kSilentUi;

inline bool Ask(const InstallUi& ui, Question question, const QuestionText& details = QuestionText()) {
    return ui.ask(ui.context, question, details);
}
inline void ShowLine(const InstallUi& ui, const Str& line) { ui.showLine(ui.context, line); }
inline void DrainEvents(const InstallUi& ui) { ui.drainEvents(ui.context); }
inline void ReportError(const InstallUi& ui, const Str& caption, const Str& text) {
    ui.reportError(ui.context, caption, text);
}
