// Language files and the list of them in setup.ini, as the setup reads them at its start. The input
// is the language file; its first line is also taken as the list ("file#LangID|file#LangID|"). The
// text table loads the same from a fresh settings reader as from one that had read setup.ini
// before (the setup reuses it), the two page titles that may span lines hold no "|", and the
// language chosen for a user is one that the list names.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "base/file_system.h"
#include "base/settings_file.h"
#include "memory_file_system.h"
#include "texts/language_choice.h"
#include "texts/text_table.h"

namespace {

void Check(bool condition) {
    if (!condition) abort();
}

void WriteFile(const char* path, const uint8_t* data, size_t size) {
    File file;
    Check(file.CreateWrite(path) && file.Write(data, (uint32_t)size));
}

// A setup.ini that the reused reader holds before it reads the language file.
const char kSetupIni[] = "[Setup]\nLanguages = English.lng#1033|Deutsch.lng#1031|\n[Install]\nHelp = elsewhere\n";

void CheckTexts(const uint8_t* data, size_t size) {
    WriteFile("/language.lng", data, size);
    static TextTable fresh, reused;
    {
        SettingsFile settings;
        TextTableLoad(fresh, settings, "/language.lng", "Tool", "1.30");
    }
    static SettingsFile setup;
    SettingsOpen(setup, "/setup.ini");
    SettingsGroup(setup, "Setup");
    SettingsReadString(setup, "Languages", "");
    TextTableLoad(reused, setup, "/language.lng", "Tool", "1.30");
    for (uint32_t number = 1; number <= kAllTextCount; ++number) Check(fresh.entries[number] == reused.entries[number]);
    for (Text title : {Text::Page01_Titel, Text::Page05_Titel1}) Check(GetText(fresh, title).Find('|') == Str::npos);
}

void CheckLanguageList(const uint8_t* data, size_t size) {
    const uint8_t* lineEnd = (const uint8_t*)memchr(data, '\n', size);
    const Str list((const char*)data, (uint32_t)(lineEnd ? lineEnd - data : size));
    uint32_t bars = 0;
    for (uint32_t i = 0; i < list.size(); ++i) bars += list[i] == '|';
    Check(CountEntries(list) == bars);
    const int32_t userLangId = size > 0 ? 1031 + data[size - 1] % 4 : 1033;
    const Str match = MatchUserLanguage(list, userLangId);
    // A match is the file part of an entry: it stands in the list before a "#".
    Check(match.empty() || list.Find((match + "#").c_str()) != Str::npos);
    Check(LanguageItemText(list).StartsWith(" "));
    Check(SingleLanguageFile(list).size() <= list.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    static const bool ready = [] {
        WriteFile("/setup.ini", (const uint8_t*)kSetupIni, strlen(kSetupIni));
        return true;
    }();
    (void)ready;
    CheckTexts(data, size);
    CheckLanguageList(data, size);
    return 0;
}
