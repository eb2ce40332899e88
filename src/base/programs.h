// Starting programs, the kept handles of started programs, and the tests whether a program runs.
#pragma once
#include <stdint.h>

#include "base/scoped.h"
#include "base/str.h"

// A started program kept for later questions.
struct ChildProgram {
    ScopedHandle process;
    uint32_t processId = 0;
};

// Added together.
enum StartFlags : uint32_t {
    WaitForEnd = 1,  // return only when the program has ended
    KeepHandle = 4,  // hand the started process back as a ChildProgram
};

// Starts `path` (put in double quotes unless it already begins with one) with `parameters` in
// `workingDirectory`, or in the setup's current directory when that is empty. A file that cannot be
// started as a process, such as a document, is opened through the shell instead, in
// `workingDirectory` or, when that is empty, in the file's own directory.
// Returns whether anything was started. `kept` (may be null) receives the process with KeepHandle;
// it is none without KeepHandle, when nothing was started, and when the shell passed the file to a
// program that was already running.
bool StartProgram(const Str& path, const Str& parameters, const Str& workingDirectory, uint32_t flags,
                  ChildProgram* kept);

// The exit code of the ended program; STILL_ACTIVE while it runs; 0 for none.
uint32_t ChildExitCode(const ChildProgram& child);
bool ChildIsRunning(const ChildProgram& child);
// Terminates the program at once with exit code -1; the handle stays kept.
void ChildKill(ChildProgram& child);
// Releases the handle and makes the ChildProgram none.
void ChildClose(ChildProgram& child);

// Whether a process runs whose executable has this file name, letter case aside. A name with a
// folder in it never matches, since only the file parts of the running programs are compared.
bool FindRunningProcess(const Str& fileName);
// Whether a mutex of this name exists, created by another program or by another handle of this one.
bool IsMutexHeld(const Str& mutexName);

// Whether the process has an administrator's rights in full: elevated, or without UAC.
bool HasAdministratorRights();
// Starts `path` with an administrator's rights (Windows asks the user for them), waits for its end
// and gives its exit code. False when it did not start, the user's refusal included.
bool RunWithAdministratorRights(const Str& path, const Str& parameters, uint32_t& exitCode);
