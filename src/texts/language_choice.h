// The choice of the language file among those that setup.ini offers as "file#LangID|file#LangID|".
#pragma once
#include <stdint.h>

#include "base/str.h"

// Number of entries: the number of "|" characters; text after the last one does not count.
uint32_t CountEntries(const Str& list);
// The file of a list of fewer than two entries: the text before the first "#", then before the first "|".
Str SingleLanguageFile(const Str& list);
// The file of the last entry whose number equals the user's language, or "".
Str MatchUserLanguage(const Str& list, int32_t userLangId);
// The combo-box item of an entry: a blank and the file name up to its first ".".
Str LanguageItemText(const Str& entry);

// The whole choice: one entry without asking, else the user's language, else the user's pick, or
// the first entry when the run may not ask (/Q). Sets `userLangId` when the list has two or more
// entries.
Str ChooseLanguage(int32_t& userLangId, const Str& list, bool mayAsk);
// The language window; "" when it is closed or cannot be created.
Str AskUserLanguage(const Str& list);
