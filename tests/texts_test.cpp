/*
 * Checks the text table and the language-list helpers. TextTableCreate is expected to fill every
 * entry with an English default built from a title and a version. TextTableLoad reads a language
 * file through a SettingsFile and, as the tests expect, starts again from those defaults for the
 * title and version it is given. So a missing file or a second load leaves nothing of an earlier
 * file. The language tests read lists of "file#id|" entries.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/settings_file.h"
#include "test_support.h"
#include "base/text_ops.h"
#include "texts/language_choice.h"
#include "texts/text_table.h"

namespace {

// Goes through c_str() so the checks compare text, whatever type GetText returns.
std::string Entry(const TextTable& table, Text id) { return GetText(table, id).c_str(); }

TEST(TextTable, DefaultsComposeTitleAndVersion) {
    struct Case {
        const char* title;
        const char* version;
        Text id;
        const char* expected;
    } cases[] = {
        {"Tool", "1.30", Text::Install_Window, "Install 'Tool'"},
        {"Tool", "1.30", Text::Page01_Titel, "Welcome to the installation of\n'Tool'"},
        {"Tool", "1.30", Text::Page01_Msg1, "Quillbox will now install 'Tool' version 1.30 on your computer."},
        {"Tool", "", Text::Page01_Msg1, "Quillbox will now install 'Tool' version  on your computer."},
        {"Tool", "1.30", Text::Page05_Titel1, "Installation of\n'Tool'"},
        {"Tool", "1.30", Text::Page05_Install, "Install Program 'Tool'"},
        {"Tool", "1.30", Text::Requester_RQ4_Msg, "Close Program 'Tool' first!"},
        {"A|B", "", Text::Install_Window, "Install 'A|B'"},   // "|" stays outside the two page titles
        {"A|B", "", Text::Page01_Titel, "Welcome to the installation of\n'A\nB'"},
        {"--- unkown ---", "", Text::Page05_Install, "Install Program '--- unkown ---'"},
        {"Tool", "1", Text::Requester_RQ5_Msg, "Associate File Extension '$Extension' with the program?"},
        {"Tool", "1", Text::Requester_RQ6_Titel, "Error - Copy File"},
        {"Tool", "1", Text::Requester_RQ6_Msg, "Copying file(s) failed."},
        {"Tool", "1", Text::Buttons_Finish, "Exit"},
        {"Tool", "1", Text::Uninstaller_Ready, "Ready"},
    };
    // A fresh table for each case keeps one title or version from carrying over; on failure the id
    // is printed as a number.
    for (const Case& c : cases) {
        TextTable table;
        TextTableCreate(table, c.title, c.version);
        EXPECT_EQ(Entry(table, c.id), c.expected) << (int)c.id;
    }
}

TEST(TextTable, EveryNumberedEntryHasItsNameAndADefault) {
    TextTable table;
    TextTableCreate(table, "T", "V");
    std::set<std::string> names;
    for (uint32_t number = 1; number <= kTextCount; ++number) {
        Text id = (Text)number;
        // Number 17 is expected to have an empty group and stays out of the name set, which the
        // count of 81 below takes into account.
        if (number == 17) {
            EXPECT_STREQ(TextGroup(id), "");
            continue;
        }
        std::string name = std::string(TextGroup(id)) + "/" + TextKey(id);
        // insert returns false for a name already seen, so two entries sharing Group/Key fail here
        // with that name.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_FALSE(Entry(table, id).empty()) << name;
    }
    EXPECT_EQ(names.size(), 81u);
    EXPECT_EQ(std::string(TextGroup(Text::Buttons_Install)) + "/" + TextKey(Text::Buttons_Install), "Buttons/Install");
    EXPECT_EQ(std::string(TextGroup(Text::Page05_Install)) + "/" + TextKey(Text::Page05_Install), "Page05/Install");
    EXPECT_EQ((int)Text::Uninstaller_Ready, 82);
    EXPECT_EQ((int)Text::Requester_RQ6_Titel, 47);
}

TEST(TextTable, LanguageFileOverridesEntryByEntry) {
    ScratchDir scratch;
    // The file begins with a UTF-8 byte-order mark, writes group and key names in other cases
    // ("buttons", "NEXT"), puts Next under [Install] where it must not apply, and ends in UTF-8
    // text; the checks below cover each of these.
    WriteText(scratch.path() / "de.lng",
              "\xEF\xBB\xBF[buttons]\r\nNEXT = Weiter\r\nBack =\r\n[Install]\r\nNext = falsche Gruppe\r\n"
              "[Page05]\r\nTitel1 = Eins|Zwei|Drei\r\n[Page02]\r\nTitel = a|b\r\n"
              "[Requester]\r\nRQ4_Msg = Erst $Titel beenden\r\n[FileVersion]\r\nDesc = Beschreibung f\xC3\xBCr\r\n");
    TextTable table;
    SettingsFile settings;
    // Created with an empty title and version, yet the checks below expect 'Tool' and 2.0, so the
    // load builds its defaults from its own arguments.
    TextTableCreate(table, "", "");
    TextTableLoad(table, settings, (scratch.path() / "de.lng").string().c_str(), "Tool", "2.0");
    EXPECT_EQ(Entry(table, Text::Buttons_Next), "Weiter");
    EXPECT_EQ(Entry(table, Text::Buttons_Back), "");  // present but empty: no fallback
    // The "|" becomes a line break in Page05_Titel1 but stays as it is in Page02_Titel.
    EXPECT_EQ(Entry(table, Text::Page05_Titel1), "Eins\nZwei\nDrei");
    EXPECT_EQ(Entry(table, Text::Page02_Titel), "a|b");
    EXPECT_EQ(Entry(table, Text::Requester_RQ4_Msg), "Erst $Titel beenden");  // replaced only when shown
    EXPECT_EQ(Entry(table, Text::FileVersion_Desc), "Beschreibung f\xFCr");   // UTF-8 read back as the code page
    EXPECT_EQ(Entry(table, Text::Buttons_Cancel), "Cancel");
    EXPECT_EQ(Entry(table, Text::Page01_Titel), "Welcome to the installation of\n'Tool'");
    EXPECT_EQ(Entry(table, Text::Page01_Msg1), "Quillbox will now install 'Tool' version 2.0 on your computer.");

    // Loaded again from a file that lacks those texts, the same table holds nothing of the first.
    WriteText(scratch.path() / "other.lng", "[Buttons]\r\nCancel = Abbrechen\r\n");
    TextTableLoad(table, settings, (scratch.path() / "other.lng").string().c_str(), "Tool", "2.0");
    TextTable defaults;
    TextTableCreate(defaults, "Tool", "2.0");
    // Every entry but Cancel must match a fresh table created with the same title and version.
    for (uint32_t number = 1; number <= kAllTextCount; ++number) {
        if (number == (uint32_t)Text::Buttons_Cancel) continue;
        EXPECT_EQ(Entry(table, (Text)number), Entry(defaults, (Text)number)) << TextGroup((Text)number) << "/" << TextKey((Text)number);
    }
    EXPECT_EQ(Entry(table, Text::Buttons_Cancel), "Abbrechen");
}

TEST(TextTable, MissingOrUnreadableLanguageFileKeepsDefaults) {
    ScratchDir scratch;
    // The second path is the scratch folder itself with its trailing separator: it exists but is
    // not a file. The table is never created, so the load alone must supply the defaults.
    for (std::string path : {(scratch.path() / "none.lng").string(), scratch.text()}) {
        TextTable table;
        SettingsFile settings;
        TextTableLoad(table, settings, path.c_str(), "Tool", "");
        EXPECT_EQ(Entry(table, Text::Page01_Titel), "Welcome to the installation of\n'Tool'") << path;
        EXPECT_EQ(Entry(table, Text::Buttons_Login), "Login") << path;
    }
}

TEST(LanguageChoice, ListsAndMatches) {
    struct Case {
        const char* list;
        int userLangId;
        uint32_t entries;
        const char* single;  // the answer when fewer than two entries
        const char* match;
    } cases[] = {
        {"", 9, 0, "", ""},
        {"english.lng", 9, 0, "english.lng", ""},
        {"english.lng#9|", 9, 1, "english.lng", "english.lng"},
        {"a.lng#7|b.lng#9", 9, 1, "a.lng", ""},             // the last "|" missing: one entry
        {"deutsch.lng#7|english.lng#9|", 7, 2, "deutsch.lng", "deutsch.lng"},
        {"deutsch.lng#7|english.lng#9|", 9, 2, "deutsch.lng", "english.lng"},
        {"a.lng#9|b.lng#9|", 9, 2, "a.lng", "b.lng"},        // the last match wins
        {"a.lng#9|b.lng#7|", 12, 2, "a.lng", ""},
        {"a.lng#x|b.lng|c.lng# 12|", 12, 3, "a.lng", "c.lng"},
        {"a.lng|b.lng|", 0, 2, "a.lng", "b.lng"},             // a missing number reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        // Entries end in "|": "a.lng#7|b.lng#9" counts one, and "english.lng" with no "|" counts
        // none yet is still the single file.
        EXPECT_EQ(CountEntries(c.list), c.entries);
        EXPECT_STREQ(SingleLanguageFile(c.list).c_str(), c.single);
        // With userLangId 12 the list "a.lng#x|b.lng|c.lng# 12|" matches c.lng, so " 12" still
        // reads as 12.
        EXPECT_STREQ(MatchUserLanguage(c.list, c.userLangId).c_str(), c.match);
    }
}

TEST(LanguageChoice, ItemTexts) {
    // The item text is a blank and the name up to its first "." or "#": "my.lang.file#7" gives "
    // my".
    EXPECT_STREQ(LanguageItemText("german.lng#7").c_str(), " german");
    EXPECT_STREQ(LanguageItemText("german#7").c_str(), " german");
    EXPECT_STREQ(LanguageItemText("my.lang.file#7").c_str(), " my");
    // FieldOf counts from 1; asking past the last field gives an empty text.
    EXPECT_STREQ(FieldOf("a|b|c", '|', 3).c_str(), "c");
    EXPECT_STREQ(FieldOf("a|b|c", '|', 4).c_str(), "");
}

}  // namespace
