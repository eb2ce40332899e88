/*
 * Reads the language list field by field: entries split at "|", and each entry into a file and a
 * language number split at "#".
 */
#include "texts/language_choice.h"

#include "base/numbers.h"
#include "base/text_ops.h"

uint32_t CountEntries(const Str& list) { return CountOf(list, '|'); }

Str SingleLanguageFile(const Str& list) { return FieldOf(FieldOf(list, '#', 1), '|', 1); }

Str MatchUserLanguage(const Str& list, int32_t userLangId) {
    Str match;
    uint32_t entries = CountEntries(list);
    for (uint32_t i = 1; i <= entries; ++i) {
        Str entry = FieldOf(list, '|', i);
        if (ParseDecimal(FieldOf(entry, '#', 2).c_str()) == userLangId) match = FieldOf(entry, '#', 1);
    }
    return match;
}

// For "English.ini#9" this gives " English".
Str LanguageItemText(const Str& entry) { return " " + FieldOf(FieldOf(entry, '#', 1), '.', 1); }
