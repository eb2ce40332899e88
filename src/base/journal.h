// The run's journal. While an installation is under way, every change that the setup makes to the
// machine is noted before it is made: files and folders through base/file_system, registry values
// through base/registry, and what the install steps note themselves (shortcuts, copies, the package
// files put into place). A failed or cancelled installation replays the journal backwards; so does
// the next setup or uninstaller to start after a run that was killed or lost its power. The file
// (records: base/journal_records.h) lies in the run's workspace, held open by its run from start
// to end: whether it can be opened tells others whether its owner still lives.
#pragma once
#include <windows.h>

#include "base/str.h"

const char kJournalName[] = "qbrun.jnl";
// The suffix of a file staged beside its destination until the installation puts it into place.
// A file still in use at the end keeps it until Windows starts again.
const char kStagedSuffix[] = ".qbnew";

// Creates the journal at `path` and holds it open until JournalClose; false when it cannot.
bool JournalCreate(const Str& path);
void JournalClose();
// From now until JournalFinish, changes are noted. False without a journal.
bool JournalStart();
bool JournalActive();

// Before a file is created or changed: notes a new file, or keeps a copy of an existing one (once
// per installation). False when the note cannot be made: the file must then stay as it is.
bool JournalNoteFile(const Str& path);
// After a folder was made.
bool JournalNoteFolder(const Str& path);
// Before the folder `path` (ending in a backslash) is made for the installation: it goes whole
// when the installation is undone, and nothing below it needs a note of its own. At most two.
bool JournalNoteTree(const Str& path);
// Whether `path` lies in such a folder.
bool JournalInNewTree(const Str& path);
// Before a registry value is written: the key that is missing, or the value as it is.
bool JournalNoteValue(HKEY root, const Str& key, const char* name);
// Puts the file staged at `path` + kStagedSuffix into place, keeping an existing file aside
// first. False when it cannot; `inUse` then says whether another program holds the old file.
bool JournalPlaceFile(const Str& path, bool& inUse);

// A change whose callers do not look at the result (a registry value, a shortcut) failed: the
// installation is to fail. The first such step is kept, named by `what`, for the message.
void JournalStepFailed(const Str& what);
// The first failed step since JournalStart, "" when none.
const char* JournalFailedStep();

// Every file is staged (or written into a folder of its own): from now on the installation changes
// what was there.
void JournalCommitBegins();
// Ends the installation. Complete: the kept copies go. Not complete: every change is undone, the
// last first, and the result says whether the commit had begun (the machine was changed, and has
// been put back); the staging alone changes nothing that was there.
bool JournalFinish(bool complete);

// Finishes what killed runs left: each workspace in the temporary folder whose journal no living
// run holds is replayed (undone, or completed when its installation was complete) and removed, whole.
void JournalRecoverKilledRuns();

// Claims the product (its GUID, else its title) for this process until it ends, so that no other
// setup or uninstaller of the same product runs beside it; false when one does.
bool JournalClaimProduct(const Str& product);

// A seam for the tests, in the test build of the setup only: the environment variable
// QB_FAULT=<kind>:<n> (kinds: write, rename, registry, shortcut) makes the nth step of that kind
// of an installation fail, and every one of that kind after it.
enum class FaultKind : uint8_t { Write, Rename, Registry, Shortcut };
bool InjectedFault(FaultKind kind);
