/*
 * Turns a JournalRecord into its journal bytes and reads a journal's bytes back into records.
 * JournalRecordBytes lays out the 22-byte head (step, existed, then five little-endian 32-bit
 * numbers at offsets 2, 6, 10, 14 and 18) followed by path, name and bytes. ParseJournal walks
 * those heads in order and stops at the first record whose lengths reach past the data.
 */
#include "base/journal_records.h"

#include "base/bytes.h"

Str JournalRecordBytes(const JournalRecord& record) {
    uint8_t head[kJournalHeadSize];
    head[0] = (uint8_t)record.step;
    head[1] = record.existed;
    const uint32_t numbers[] = {record.root, record.type, record.path.size(), record.name.size(), record.bytes.size()};
    for (uint32_t i = 0; i < 5; ++i) StoreLe32(head + 2 + 4 * i, numbers[i]);
    Str bytes((const char*)head, kJournalHeadSize);
    bytes += record.path;
    bytes += record.name;
    bytes += record.bytes;
    return bytes;
}

uint32_t ParseJournal(const uint8_t* data, uint32_t size, Vec<JournalRecord>& records) {
    uint32_t at = 0;
    while (size - at >= kJournalHeadSize) {
        const uint8_t* head = data + at;
        const uint32_t pathSize = LoadLe32(head + 10), nameSize = LoadLe32(head + 14), bytesSize = LoadLe32(head + 18);
        const uint32_t room = size - at - kJournalHeadSize;
        // Each subtraction is made only after the comparison before it showed that it fits, so
        // nothing wraps: with room 10 and pathSize 4, a nameSize of 8 exceeds 6 and reading stops.
        if (pathSize > room || nameSize > room - pathSize || bytesSize > room - pathSize - nameSize) break;
        JournalRecord record;
        record.step = (JournalStep)head[0];
        record.existed = head[1] != 0;
        record.root = LoadLe32(head + 2);
        record.type = LoadLe32(head + 6);
        const char* text = (const char*)head + kJournalHeadSize;
        record.path = Str(text, pathSize);
        record.name = Str(text + pathSize, nameSize);
        record.bytes = Str(text + pathSize + nameSize, bytesSize);
        // A failed Push also stops the reading, and the bytes from that record on count as left
        // over.
        if (!records.Push(static_cast<JournalRecord&&>(record))) break;
        at += kJournalHeadSize + pathSize + nameSize + bytesSize;
    }
    // 0 when the journal ends exactly at a record's end.
    return size - at;
}
