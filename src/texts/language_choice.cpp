#include "texts/language_choice.h"

#include "setup/numbers.h"

uint32_t CountEntries(const Str& list) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < list.size(); ++i) count += list[i] == '|';
    return count;
}

Str FieldOf(const Str& text, char separator, uint32_t index) {
    uint32_t start = 0;
    for (uint32_t field = 1; field < index; ++field) {
        uint32_t next = text.Find(separator, start);
        if (next == Str::npos) return Str();
        start = next + 1;
    }
    uint32_t end = text.Find(separator, start);
    return text.Sub(start, end == Str::npos ? Str::npos : end - start);
}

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

Str LanguageItemText(const Str& entry) { return " " + FieldOf(FieldOf(entry, '#', 1), '.', 1); }
