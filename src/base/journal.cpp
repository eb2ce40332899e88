/*
 * Keeps a journal of what a run changes so that it can be undone. Before a file is written or
 * replaced, a folder or registry key is made, or a value is set, a record is appended to the
 * journal file; an existing file is first copied or moved aside under kKeptSuffix. JournalCreate
 * opens the file, JournalStart begins noting, and JournalFinish replays the records backwards. It
 * undoes each record when the run did not complete, or only deletes the kept copies when it did. A
 * killed run leaves its journal in its workspace, where JournalRecoverKilledRuns replays it on a
 * later run.
 */
#include "base/journal.h"

#include <stdlib.h>

#include "base/file_system.h"
#include "base/journal_records.h"
#include "base/run_log.h"
#include "base/scoped.h"
#include "base/text_ops.h"
#include "base/vec.h"

namespace {

// One journal a process, as there is one run; plain data, so that it needs no start-up code.
struct Journal {
    // Null while no journal file is open; INVALID_HANDLE_VALUE is never kept here.
    HANDLE file;
    HANDLE claim;  // released when the process ends
    // active: changes are being noted; placing: staged files have begun to take their places.
    bool active;
    bool placing;
    // The folders made whole for this installation: what lies below them is new.
    char trees[2][MAX_PATH];
    // The first failure reported while the journal is active; empty until then.
    char failedStep[MAX_PATH];
} journal;

// Labels for the run log; the default case covers Complete.
const char* StepName(JournalStep step) {
    switch (step) {
        case JournalStep::NewPath: return "New";
        case JournalStep::KeptFile: return "Replaced";
        case JournalStep::FolderMade: return "Folder made";
        case JournalStep::TreeMade: return "Folder made whole";
        case JournalStep::KeyMade: return "Registry key made";
        case JournalStep::ValueBefore: return "Registry value";
        default: return "Installation complete";
    }
}

Str RecordPath(const JournalRecord& record) {
    // A registry value shows as key\name in the log.
    return record.step == JournalStep::ValueBefore ? record.path + "\\" + record.name : record.path;
}

bool Append(const JournalRecord& record) {
    // The step is logged before it is written, so the log shows it even when the write fails.
    if (RunLogging()) RunLog(StepName(record.step), RecordPath(record));
    Str line = JournalRecordBytes(record);
    DWORD done = 0;
    // Each record goes to the end of the file, wherever a replay left the file pointer; without a
    // file, the append fails.
    return journal.file && SetFilePointer(journal.file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
           WriteFile(journal.file, line.c_str(), line.size(), &done, nullptr) && done == line.size();
}

bool AppendPath(JournalStep step, const Str& path) {
    JournalRecord record;
    record.step = step;
    record.path = path;
    return Append(record);
}

// The root is stored in 32 bits. Going through LONG sign-extends it, so 0x80000002 becomes
// 0xFFFFFFFF80000002 again, the form HKEY_LOCAL_MACHINE has on 64-bit Windows.
HKEY RootOf(uint32_t root) { return (HKEY)(ULONG_PTR)(LONG)root; }

// Removes a file now, or when Windows next starts if a program holds it.
void RemoveFile(const Str& path) {
    SetNormalAttributes(path);
    // Deletion is put off to the next start only when the delete failed and the file is still
    // there.
    if (!DeleteFileA(path.c_str()) && IsFile(path)) MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void Undo(const JournalRecord& record) {
    if (RunLogging()) RunLog("Undone", RecordPath(record));
    switch (record.step) {
        case JournalStep::NewPath: RemoveFile(record.path); break;
        case JournalStep::KeptFile: {
            Str kept = record.path + kKeptSuffix;
            // Without a kept copy there is nothing to put back. A copy cut short by a kill has no
            // KeptFile record, and its own NewPath record removes it.
            if (!IsFile(kept)) break;
            SetNormalAttributes(record.path);
            // The kept copy moves back over the new file, whose read-only attributes are cleared
            // first so that the move can replace it.
            MoveFileExA(kept.c_str(), record.path.c_str(), MOVEFILE_REPLACE_EXISTING);
            break;
        }
        // RemoveDirectoryA only takes an empty folder; because records are undone last-first,
        // whatever was made inside it is gone by then.
        case JournalStep::FolderMade: RemoveDirectoryA(record.path.c_str()); break;
        case JournalStep::TreeMade: RemoveFolderTree(record.path); break;
        // KeyMade names the first missing key, so deleting its tree takes every key and value made
        // below it.
        case JournalStep::KeyMade: RegDeleteTreeA(RootOf(record.root), record.path.c_str()); break;
        case JournalStep::ValueBefore: {
            ScopedKey key;
            if (RegOpenKeyExA(RootOf(record.root), record.path.c_str(), 0, KEY_SET_VALUE, key.out()) != ERROR_SUCCESS) break;
            // A value that existed gets its old type and bytes back; one that did not is deleted.
            if (record.existed)
                RegSetValueExA(key.get(), record.name.c_str(), 0, record.type, (const BYTE*)record.bytes.c_str(),
                               record.bytes.size());
            else
                RegDeleteValueA(key.get(), record.name.c_str());
            break;
        }
        case JournalStep::Complete: break;
    }
}

// Replays a journal backwards: undoes every change, or, for a complete installation, drops the
// copies it kept. Empties the journal afterwards.
void Replay(HANDLE file) {
    DWORD size = GetFileSize(file, nullptr), done = 0;
    // If the size cannot be taken or the read fails, records stay empty and nothing is undone.
    char* text = size == INVALID_FILE_SIZE ? nullptr : (char*)malloc(size + 1);
    Vec<JournalRecord> records;
    if (text && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && ReadFile(file, text, size, &done, nullptr))
        ParseJournal((const uint8_t*)text, done, records);
    free(text);
    // Only a journal whose last record is Complete counts as complete.
    const bool complete = !records.empty() && records[records.size() - 1].step == JournalStep::Complete;
    // Counting down from the last record undoes the changes in the reverse of the order they were
    // made.
    for (uint32_t i = records.size(); i-- > 0;) {
        if (!complete)
            Undo(records[i]);
        else if (records[i].step == JournalStep::KeptFile)
            RemoveFile(records[i].path + kKeptSuffix);
    }
    // Emptying the file means a second replay finds no records.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
}

}  // namespace

bool JournalCreate(const Str& path) {
    // CREATE_ALWAYS starts an empty journal even if one was left at the path; sharing read access
    // only keeps other writers out.
    journal.file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (journal.file != INVALID_HANDLE_VALUE) return true;
    // Failure is kept as null, which Append and the other checks test for.
    journal.file = nullptr;
    return false;
}

void JournalClose() {
    if (journal.file) CloseHandle(journal.file);
    journal.file = nullptr;
    journal.active = false;
}

bool JournalStart() {
    journal.placing = false;
    // Clears the state of any earlier run; noting is on only while a journal file is open.
    journal.trees[0][0] = journal.trees[1][0] = 0;
    journal.failedStep[0] = 0;
    journal.active = journal.file != nullptr;
    return journal.active;
}

bool JournalNoteFile(const Str& path) {
    // Nothing inside a folder made whole needs noting, because undoing TreeMade removes the whole
    // folder.
    if (!journal.active || JournalInNewTree(path)) return true;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return AppendPath(JournalStep::NewPath, path);
    const Str kept = path + kKeptSuffix;
    // A directory needs no copy, and an existing kept copy holds the original from an earlier
    // change, so it is left as it is.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) || IsFile(kept)) return true;
    // Noted first, so that a copy cut short by a kill goes again.
    return AppendPath(JournalStep::NewPath, kept) && CopyFileA(path.c_str(), kept.c_str(), TRUE) &&
           AppendPath(JournalStep::KeptFile, path);
}

bool JournalNoteFolder(const Str& path) {
    return !journal.active || JournalInNewTree(path) || AppendPath(JournalStep::FolderMade, path);
}

bool JournalInNewTree(const Str& path) {
    for (const char* tree : journal.trees)
        if (*tree && StartsWithIgnoringCase(path, tree)) return true;
    return false;
}

bool JournalNoteTree(const Str& path) {
    if (!journal.active) return true;
    // At most two trees; a third is refused and nothing is noted.
    for (char* tree : journal.trees)
        if (!*tree) {
            lstrcpynA(tree, path.c_str(), MAX_PATH);
            return AppendPath(JournalStep::TreeMade, path);
        }
    return false;
}

bool JournalNoteValue(HKEY root, const Str& key, const char* name) {
    if (!journal.active) return true;
    JournalRecord record;
    record.root = (uint32_t)(ULONG_PTR)root;
    // The first key of the path that is missing goes with everything below it.
    for (uint32_t end = 1; end <= key.size(); ++end) {
        // end stops only at each backslash and at the end of the key.
        if (end < key.size() && key[end] != '\\') continue;
        ScopedKey part;
        if (RegOpenKeyExA(root, key.Sub(0, end).c_str(), 0, KEY_QUERY_VALUE, part.out()) != ERROR_SUCCESS) {
            record.step = JournalStep::KeyMade;
            record.path = key.Sub(0, end);
            return Append(record);
        }
    }
    ScopedKey opened;
    // Every key along the path opened above; if this open still fails, the value is recorded as
    // not having existed.
    RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, opened.out());
    record.step = JournalStep::ValueBefore;
    record.path = key;
    record.name = name ? name : "";
    DWORD type = 0, size = 0;
    // This first query asks only for the type and size.
    if (opened.get() && RegQueryValueExA(opened.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        record.existed = true;
        record.type = type;
        // If the buffer cannot be grown or the second query fails, the call returns false and
        // nothing is recorded.
        if (!record.bytes.Resize(size) ||
            RegQueryValueExA(opened.get(), name, nullptr, nullptr, (BYTE*)record.bytes.data(), &size) != ERROR_SUCCESS)
            return false;
        // The second query may report fewer bytes than the first; the buffer is cut to that.
        record.bytes.Resize(size);
    }
    return Append(record);
}

bool JournalPlaceFile(const Str& path, bool& inUse) {
    inUse = false;
    if (InjectedFault(FaultKind::Rename)) return false;
    // A missing target gets a NewPath record, so undoing removes the placed file. An existing one
    // gets a KeptFile record and is then moved aside under the kept name, replacing any copy
    // JournalNoteFile made, so that undoing moves it back.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (!AppendPath(JournalStep::NewPath, path)) return false;
    } else if (!AppendPath(JournalStep::KeptFile, path) ||
               !MoveFileExA(path.c_str(), (path + kKeptSuffix).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        // The failed move's error tells the caller whether another program holds the file.
        inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        return false;
    }
    // The staged file, at the path plus kStagedSuffix, then takes the target's name.
    return MoveFileA((path + kStagedSuffix).c_str(), path.c_str()) != 0;
}

void JournalStepFailed(const Str& what) {
    RunLog("Failed", what);
    // Every failure is logged, but only the first one while the journal is active is kept for
    // JournalFailedStep.
    if (journal.active && !journal.failedStep[0]) lstrcpynA(journal.failedStep, what.c_str(), MAX_PATH);
}

const char* JournalFailedStep() { return journal.failedStep; }

void JournalCommitBegins() { journal.placing = true; }

bool JournalFinish(bool complete) {
    // The result tells whether placing had begun, whatever happens to the journal afterwards.
    const bool placed = journal.placing;
    journal.active = journal.placing = false;
    if (!journal.file) return placed;
    JournalRecord done;
    // A Complete record turns the replay into a cleanup of kept copies; without it, the replay
    // undoes every change.
    if (complete) Append(done);
    Replay(journal.file);
    return placed;
}

void JournalRecoverKilledRuns() {
    char folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    // A result over MAX_PATH is the size the path would need, so the scan is given up.
    if (length == 0 || length > MAX_PATH) return;
    const Str tempDir = folder;
    Vec<DirectoryItem> items;
    ListDirectory(tempDir, items);
    for (const DirectoryItem& item : items) {
        // Workspaces are named by a GUID in braces.
        if (!item.isDirectory || item.isLink || item.name.size() != 38 || item.name[0] != '{') continue;
        const Str workspace = tempDir + item.name + "\\";
        // With share mode 0, a journal still held open by a live run cannot be opened, so only
        // workspaces whose run is gone are replayed.
        ScopedHandle file(CreateFileA((workspace + kJournalName).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) continue;
        Replay(file.get());
        // The handle is closed first so that the journal file inside the workspace can be deleted
        // with the rest.
        file.Reset();
        RemoveFolderTree(workspace);
    }
}

bool JournalClaimProduct(const Str& product) {
    Str name = "QuillboxRun.";
    // Backslash is reserved in kernel object names for a namespace prefix such as Global\, so each
    // one becomes a slash.
    for (uint32_t i = 0; i < product.size(); ++i) name += product[i] == '\\' ? '/' : product[i];
    journal.claim = CreateMutexA(nullptr, TRUE, name.c_str());
    // The mutex is requested already owned; ERROR_ALREADY_EXISTS means another run of the same
    // product created it, and the claim fails.
    return journal.claim && GetLastError() != ERROR_ALREADY_EXISTS;
}

bool JournalActive() { return journal.active; }
