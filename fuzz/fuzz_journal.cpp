// A run's journal as a later run reads it back after a kill: any bytes parse; the records read are
// the bytes they came from, made again from their fields (any byte but 0 of the "existed" flag
// reads as 1), and what is left over is less than a record's head or a record cut short.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/journal_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 16) return 0;
    Vec<JournalRecord> records;
    const uint32_t left = ParseJournal(data, (uint32_t)size, records);
    if (left > size) abort();
    uint32_t at = 0;
    for (const JournalRecord& record : records) {
        Str bytes = JournalRecordBytes(record);
        if (bytes.size() > size - at) abort();
        bytes[1] = (char)data[at + 1];
        if ((data[at + 1] != 0) != record.existed || memcmp(bytes.c_str(), data + at, bytes.size()) != 0) abort();
        at += bytes.size();
    }
    if (at + left != size) abort();
    return 0;
}
