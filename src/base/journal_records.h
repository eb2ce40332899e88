// The records of a run's journal, as they are written and read back (the Windows side that makes
// and replays them is base/journal.h). A record is a 22-byte head and three strings:
//   step (1 byte), existed (1), root (4), type (4), and the lengths of path, name and bytes (4
//   each), numbers little-endian; then the path, the name and the bytes, without terminators.
// The steps, each undone as written here when the installation fails:
//   'N' path    a file that did not exist: removed again
//   'O' path    an existing file, kept as path + kKeptSuffix: put back
//   'D' path    a folder made: removed again when it is empty
//   'T' path    a folder made for the installation, with everything that it will hold: removed
//               whole (nothing in it was there before, so nothing in it is noted one by one)
//   'K' path    a registry key made below the root (the low 32 bits of a predefined key's handle):
//               removed with everything below it
//   'V' path    a value of that key, its name and, when it existed, its type and bytes: written
//               back, or removed when it did not exist
//   'C'         the installation is complete: nothing is undone, only the kept files go
#pragma once
#include <stdint.h>

#include "base/str.h"
#include "base/vec.h"

enum class JournalStep : uint8_t {
    NewPath = 'N',
    KeptFile = 'O',
    FolderMade = 'D',
    TreeMade = 'T',
    KeyMade = 'K',
    ValueBefore = 'V',
    Complete = 'C',
};

struct JournalRecord {
    JournalStep step = JournalStep::Complete;
    bool existed = false;
    uint32_t root = 0;
    uint32_t type = 0;
    Str path;  // the file or folder; the registry key
    Str name;  // the value's name
    Str bytes;
};

const uint32_t kJournalHeadSize = 22;
// The suffix of the copy that an existing file keeps while the installation is under way.
const char kKeptSuffix[] = ".qbold";

// The record as the journal holds it.
Str JournalRecordBytes(const JournalRecord& record);
// Reads the records of a journal. A record cut short at the end (a killed run's last) is left out;
// returns the number of bytes that were.
uint32_t ParseJournal(const uint8_t* data, uint32_t size, Vec<JournalRecord>& records);
