// The run's log, asked for with /LOG[=file]: a plain-text line for every step, decision, path and
// failure, each with the time. Every line goes to the file as it is written, so that a killed run
// still leaves its log. A log that cannot be written does not stop the run: it goes on without.
#pragma once
#include "base/str.h"

// Opens the log at `path`, or, when `path` is empty, a new file in the temporary folder named
// after `program` and the time ("Quillbox Setup 2026-12-17 10.30.00.log"). False when it cannot.
bool RunLogOpen(const Str& path, const char* program);
// Whether a log is open: callers skip building a detail that nobody reads.
bool RunLogging();
// "10:30:00.125 what: detail"; nothing without a log.
void RunLog(const char* what, const Str& detail);
