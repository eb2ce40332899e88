/*
 * Drives the settings-file module through its calls: open a file, select a group, read strings and
 * numbers, write keys, close. Reads and writes work on whichever group was selected last. Changes
 * stay in memory until close, opening another file or destruction, which rewrite the whole file in
 * one layout; a file that was not written to is left byte for byte as it was. The fixture keeps
 * one SettingsFile and one path in a scratch folder, and most tests run a table of cases through
 * it, reopening the file for each case.
 */
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "base/settings_file.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// A default that no case stores, so a missing key is told apart from a key with an empty value.
const char kDefault[] = "<default>";

// Passing the size keeps the full length of the text, not just the part before any zero byte.
Str ToStr(const std::string& text) { return Str(text.data(), (uint32_t)text.size()); }
std::string ToString(const Str& text) { return std::string(text.c_str(), text.size()); }

// One settings file in a scratch folder: write its text, work on it, read back what close left.
class SettingsFileTest : public ::testing::Test {
protected:
    // Closing first writes any pending changes of the previous case; the new text then overwrites
    // them. Closing also releases the file, which on Windows must happen before it can be
    // rewritten.
    bool OpenWith(const std::string& text) {
        SettingsClose(settings);  // on Windows the open file refuses other writers
        WriteText(path, text);
        return SettingsOpen(settings, PathText());
    }
    Str PathText() const { return Str(path.string().c_str()); }
    std::string CloseAndRead() {
        SettingsClose(settings);
        return ReadText(path);
    }
    // Reads from the group selected last and returns kDefault when the key is not there.
    std::string Read(const char* key) { return ToString(SettingsReadString(settings, key, kDefault)); }

    ScratchDir dir;
    // dir is declared first, so it exists before path is built from it.
    fs::path path = dir.path() / "settings.ini";
    SettingsFile settings;
};

struct ReadCase {
    const char* file;
    const char* group;
    const char* key;
    const char* expected;
};

TEST_F(SettingsFileTest, ReadsValuesAsTheDialectDefinesThem) {
    // Each case opens the text as a new file, selects its group (ignoring the result) and reads
    // one key. For example, "Key==x" splits at the first "=", and the blanks around the rest are
    // trimmed, giving "=x". In marked files, values that cannot be decoded to single bytes read as
    // "" rather than kDefault, because the key itself is found.
    const ReadCase cases[] = {
        {"Key=Value", "", "Key", "Value"},
        {"Key = Value", "", "Key", "Value"},
        {" \t Key \t = \t Value \t ", "", "Key", "Value"},
        {"[G]\r\nKey = a = b\r\n", "G", "Key", "a = b"},
        {"[G]\r\nKey==x\r\n", "G", "Key", "=x"},
        {"[G]\r\nKey = Value ; note\r\n", "G", "Key", "Value ; note"},
        {"[G]\r\nKey = \"quoted\"  \r\n", "G", "Key", "\"quoted\""},
        {"[G]\r\nKey =\r\n", "G", "Key", ""},
        // A line without "=" is a key with an empty value, whatever the line ends.
        {"[G]\r\nKey\r\nNext = 1\r\n", "G", "Key", ""},
        {"[G]\r\nKey\r\nNext = 1\r\n", "G", "Next", "1"},
        {"[G]\nKey\nNext = 1\n", "G", "Key", ""},
        {"[G]\nKey\nNext = 1\n", "G", "Next", "1"},
        {"[G]\rKey = 1\r\r\n\n\rNext = 2", "G", "Next", "2"},
        {"[G]\r\nMy Key = 1\r\n", "G", "My Key", "1"},
        {"[G]\r\nMy Key = 1\r\n", "G", "MyKey", kDefault},
        {"[G]\r\nA;B = 1\r\n", "G", "A;B", "1"},
        {"[G]\r\n; Key = 1\r\n  ;Key = 2\r\n", "G", "Key", kDefault},
        // Group names keep their blanks; the header ends at "]" or at the line end.
        {"[ Settings ]\r\nKey = 1\r\n", "Settings", "Key", kDefault},
        {"[ Settings ]\r\nKey = 1\r\n", " Settings ", "Key", "1"},
        {"[Settings\r\nKey = 1\r\n", "Settings", "Key", "1"},
        {"[Settings] ; note\r\nKey = 1\r\n", "Settings", "Key", "1"},
        // Only A to Z ignore their case.
        {"[settings]\r\nPRGFLAG = 1\r\n", "Settings", "PrgFlag", "1"},
        {"[G]\r\n\xE4 = 1\r\n", "G", "\xC4", kDefault},
        {"[\xE4]\r\nKey = 1\r\n", "\xC4", "Key", kDefault},
        // The first group and the first key of a name win.
        {"[Info]\r\nA = 1\r\n[Info]\r\nA = 2\r\nB = 3\r\n", "Info", "A", "1"},
        {"[Info]\r\nA = 1\r\n[Info]\r\nA = 2\r\nB = 3\r\n", "Info", "B", kDefault},
        {"[G]\r\nA = 1\r\nA = 2\r\n", "G", "A", "1"},
        // Keys before the first header belong to no group; a group ends at the next header.
        {"A = 0\r\n[G]\r\nA = 1\r\n", "", "A", "0"},
        {"A = 0\r\n[G]\r\nA = 1\r\n", "G", "A", "1"},
        {"[G]\r\nB = 1\r\n", "", "B", kDefault},
        {"[G]\r\nA = 1\r\n[H]\r\nB = 2\r\n", "G", "B", kDefault},
        {"A = 1\r\n[G]\r\n", "Missing", "A", kDefault},
        // UTF-8: the mark is not part of the first line, values are decoded, names encoded.
        {"\xEF\xBB\xBF[G]\r\nKey = 1\r\n", "G", "Key", "1"},
        {"\xEF\xBB\xBF[G]\r\nKey = Caf\xC3\xA9\r\n", "G", "Key", "Caf\xE9"},
        {"\xEF\xBB\xBF[gr\xC3\xBC\xC3\x9F]\r\nK\xC3\xA4se = 1\r\n", "GR\xFC\xDF", "k\xE4se", "1"},
        {"\xEF\xBB\xBF[G]\r\nKey = 5 \xE2\x82\xAC\r\n", "G", "Key", ""},
        {"\xEF\xBB\xBF[G]\r\nKey = \xF0\x9F\x98\x80\r\n", "G", "Key", ""},
        {"\xEF\xBB\xBF[G]\r\nKey = ab\xC3\r\n", "G", "Key", ""},
        {"\xEF\xBB\xBF[G]\r\nKey = \xC3(\r\n", "G", "Key", ""},
        {"\xEF\xBB\xBF[G]\r\nKey = \xA9x\r\n", "G", "Key", ""},
        {"\xEF\xBB\xBF[G]\r\nKey = \xC1\xA9\r\n", "G", "Key", ""},
        {"[G]\r\nKey = Caf\xC3\xA9\r\n", "G", "Key", "Caf\xC3\xA9"},
    };
    for (const ReadCase& c : cases) {
        // PrintToString escapes the file text, so line ends and high bytes show up in a failure
        // message.
        SCOPED_TRACE(testing::Message() << "file " << testing::PrintToString(std::string(c.file)) << ", ["
                                        << c.group << "] " << c.key);
        ASSERT_TRUE(OpenWith(c.file));
        SettingsGroup(settings, c.group);
        EXPECT_EQ(Read(c.key), c.expected);
    }
}

TEST_F(SettingsFileTest, GroupSelectionTellsWhetherTheGroupExists) {
    ASSERT_TRUE(OpenWith("[ Settings ]\r\n[info]\r\n"));
    // "" stands for the keys before the first header, and selecting it succeeds even when the file
    // begins with a header.
    EXPECT_TRUE(SettingsGroup(settings, ""));
    EXPECT_TRUE(SettingsGroup(settings, "INFO"));
    EXPECT_TRUE(SettingsGroup(settings, " Settings "));
    EXPECT_FALSE(SettingsGroup(settings, "Settings"));
    EXPECT_FALSE(SettingsGroup(settings, "Missing"));
}

struct NumberCase {
    const char* value;
    int32_t expected;
};

// Leading blanks, including a vertical tab, are skipped, then an optional sign, then digits up to
// the first non-digit. So "0x10" stops at x and gives 0, and "- 5" gives 0 because a blank follows
// the sign. Values out of range clamp to the int32 limits.
TEST_F(SettingsFileTest, ReadsNumbersFromTheLeadingDigits) {
    const NumberCase cases[] = {
        {"42", 42},
        {"0x10", 0},
        {"12abc", 12},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"1 000", 1},
        {"\v 42", 42},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999", INT32_MAX},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(OpenWith(std::string("[G]\r\nN = ") + c.value + "\r\n"));
        SettingsGroup(settings, "G");
        EXPECT_EQ(SettingsReadNumber(settings, "N", 77), c.expected);
    }
    // The group is still G here, but a missing key gives the default 77, whereas an empty value
    // gave 0.
    EXPECT_EQ(SettingsReadNumber(settings, "Missing", 77), 77);
    SettingsGroup(settings, "Missing");
    // Once a missing group is selected, N in G can no longer be reached.
    EXPECT_EQ(SettingsReadNumber(settings, "N", 77), 77);
}

TEST_F(SettingsFileTest, WritesNumbersInDecimal) {
    const NumberCase cases[] = {
        {"0", 0}, {"10", 10}, {"-5", -5}, {"-100", -100}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(OpenWith("[G]\r\nN = 1\r\n"));
        SettingsGroup(settings, "G");
        SettingsWriteNumber(settings, "N", c.expected);
        // Reading before close shows the written value is visible in memory; the file text
        // confirms it is written as "N = value".
        EXPECT_EQ(SettingsReadNumber(settings, "N", 77), c.expected);
        EXPECT_EQ(CloseAndRead(), std::string("[G]\r\nN = ") + c.value + "\r\n");
    }
}

struct KeyWrite {
    const char* group;
    const char* key;
    const char* value;
};

// The writes of a case run in order, each selecting its own group first.
struct RewriteCase {
    const char* what;
    const char* original;
    std::vector<KeyWrite> writes;
    const char* expected;
};

TEST_F(SettingsFileTest, WritesKeysAndRewritesTheWholeFile) {
    // In "a missing group is appended once", the write to "b" finds the appended [B] regardless of
    // case, so Z follows Y. Lines that were not written keep their value bytes, trailing blanks
    // included, as "x = y \t" shows.
    const RewriteCase cases[] = {
        {"a key of other letter case takes the caller's spelling", "[Settings]\r\nprgflag = 1\r\n",
         {{"Settings", "PrgFlag", "2"}}, "[Settings]\r\nPrgFlag = 2\r\n"},
        {"every write counts, even of the same value", "[G]\nKey=1\n", {{"G", "Key", "1"}}, "[G]\r\nKey = 1\r\n"},
        {"a missing group is appended", "[A]\r\nX = 1\r\n", {{"B", "Y", "2"}}, "[A]\r\nX = 1\r\n[B]\r\nY = 2\r\n"},
        {"a missing group is appended once", "[A]\r\nX = 1\r\n", {{"B", "Y", "2"}, {"b", "Z", "3"}},
         "[A]\r\nX = 1\r\n[B]\r\nY = 2\r\nZ = 3\r\n"},
        {"a header with blanks is another group", "[ Settings ]\r\nK = 1\r\n", {{"Settings", "K", "2"}},
         "[ Settings ]\r\nK = 1\r\n[Settings]\r\nK = 2\r\n"},
        {"no group, file begins with a header", "[A]\r\nX = 1\r\n", {{"", "K", "v"}}, "K = v\r\n[A]\r\nX = 1\r\n"},
        {"no group, keys before the first header", "; top\r\nA = 1\r\n[G]\r\nA = 9\r\n",
         {{"", "B", "2"}, {"", "A", "3"}}, "; top\r\nA = 3\r\nB = 2\r\n[G]\r\nA = 9\r\n"},
        {"no group, file without headers", "A = 1\r\n", {{"", "B", "2"}}, "A = 1\r\nB = 2\r\n"},
        {"empty file, a group", "", {{"G", "K", "v"}}, "[G]\r\nK = v\r\n"},
        {"empty file, no group", "", {{"", "K", "v"}}, "K = v\r\n"},
        {"a new key ends its group", "[A]\r\nX = 1\r\n; about B\r\n[B]\r\nY = 2\r\n", {{"A", "Z", "3"}},
         "[A]\r\nX = 1\r\n; about B\r\nZ = 3\r\n[B]\r\nY = 2\r\n"},
        {"comments are passed over", "[A]\r\n; X = 0\r\nX = 1\r\n", {{"A", "X", "2"}}, "[A]\r\n; X = 0\r\nX = 2\r\n"},
        {"the first of two groups", "[Info]\r\nA = 1\r\n[Info]\r\nB = 2\r\n", {{"Info", "B", "3"}},
         "[Info]\r\nA = 1\r\nB = 3\r\n[Info]\r\nB = 2\r\n"},
        {"the first of two keys", "[G]\r\nA = 1\r\nA = 2\r\n", {{"G", "A", "3"}}, "[G]\r\nA = 3\r\nA = 2\r\n"},
        {"the layout becomes canonical",
         ";note\r\n\r\n\r\n  [G]  trailing\r\n\tKey=Value\r\n;  two blanks\r\n;\r\nBare\n[H\n  x \t=\t y \t\n",
         {{"G", "Key", "New"}}, "; note\r\n[G]\r\nKey = New\r\n;  two blanks\r\n; \r\nBare = \r\n[H]\r\nx = y \t\r\n"},
        {"a shorter text cuts the file", "Key      =      Value\r\n\r\n\r\n\r\n\r\n", {{"", "Key", "V"}}, "Key = V\r\n"},
        {"a UTF-8 file keeps its mark on a line of its own", "\xEF\xBB\xBF[G]\r\nA = 1\r\n", {{"G", "B", "2"}},
         "\xEF\xBB\xBF\r\n[G]\r\nA = 1\r\nB = 2\r\n"},
        {"names and values are encoded for a UTF-8 file", "\xEF\xBB\xBF[G]\r\nK\xC3\xA4se = old\r\n",
         {{"G", "K\xE4se", "Caf\xE9"}, {"\xDC" "ber", "Gr\xF6\xDF" "e", "\xFF"}},
         "\xEF\xBB\xBF\r\n[G]\r\nK\xC3\xA4se = Caf\xC3\xA9\r\n[\xC3\x9C" "ber]\r\nGr\xC3\xB6\xC3\x9F" "e = \xC3\xBF\r\n"},
        {"an ANSI file takes the bytes as they are", "[G]\r\n", {{"G", "K\xE4se", "Caf\xE9"}},
         "[G]\r\nK\xE4se = Caf\xE9\r\n"},
        {"a file of just the mark is UTF-8", "\xEF\xBB\xBF", {{"", "K", "\xE9"}}, "\xEF\xBB\xBF\r\nK = \xC3\xA9\r\n"},
        {"a two-byte file is ANSI", "\xEF\xBB", {{"", "K", "\xE9"}}, "\xEF\xBB = \r\nK = \xE9\r\n"},
    };
    for (const RewriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(OpenWith(c.original));
        for (const KeyWrite& write : c.writes) {
            SettingsGroup(settings, write.group);
            SettingsWriteString(settings, write.key, write.value);
        }
        EXPECT_EQ(CloseAndRead(), c.expected);
    }
}

TEST_F(SettingsFileTest, EveryByteSurvivesAWriteAndARead) {
    // Values span bytes from '!' to 255. Blanks and a tab are added around the value when writing,
    // and reads return it trimmed.
    std::string value;
    for (int byte = '!'; byte <= 255; ++byte) value += (char)byte;
    for (const char* original : {"[G]\r\n", "\xEF\xBB\xBF[G]\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(original)));
        ASSERT_TRUE(OpenWith(original));
        SettingsGroup(settings, "G");
        SettingsWriteString(settings, "Key", ToStr("  " + value + "\t"));
        EXPECT_EQ(Read("Key"), value);
        SettingsClose(settings);
        // Reopening checks the value as stored in the file, not just in memory, for both an ANSI
        // file and a marked one.
        ASSERT_TRUE(SettingsOpen(settings, PathText()));
        ASSERT_TRUE(SettingsGroup(settings, "G"));
        EXPECT_EQ(Read("Key"), value);
    }
}

TEST_F(SettingsFileTest, SelectingAGroupEndsAPendingOne) {
    ASSERT_TRUE(OpenWith("[A]\r\n"));
    // A failed selection creates no group; [Missing] never appears in the file.
    EXPECT_FALSE(SettingsGroup(settings, "Missing"));
    EXPECT_TRUE(SettingsGroup(settings, "A"));
    SettingsWriteString(settings, "InA", "1");
    EXPECT_FALSE(SettingsGroup(settings, "Missing"));
    EXPECT_TRUE(SettingsGroup(settings, ""));
    // A write with no group selected goes before the first header.
    SettingsWriteString(settings, "Top", "2");
    EXPECT_EQ(CloseAndRead(), "Top = 2\r\n[A]\r\nInA = 1\r\n");
}

TEST_F(SettingsFileTest, MissingFileIsCreatedAsAnsiWhenWritten) {
    // A UTF-8 file with the same key open before must leave nothing behind.
    const fs::path previous = dir.path() / "previous.ini";
    WriteText(previous, "\xEF\xBB\xBF[G]\nKey=old\n");
    // Opening the new file drops the first one: its key is not read, and the missing file opens as
    // empty, returning false.
    ASSERT_TRUE(SettingsOpen(settings, Str(previous.string().c_str())));
    EXPECT_FALSE(SettingsOpen(settings, PathText()));
    EXPECT_EQ(Read("Key"), kDefault);
    // The write lands in G even though selecting G reported false, and the file is only created at
    // close, as ANSI, with no mark.
    EXPECT_FALSE(SettingsGroup(settings, "G"));
    SettingsWriteString(settings, "Key", "Caf\xE9");
    EXPECT_EQ(Read("Key"), "Caf\xE9");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(CloseAndRead(), "[G]\r\nKey = Caf\xE9\r\n");
}

TEST_F(SettingsFileTest, MissingFileIsNotCreatedWithoutWrites) {
    EXPECT_FALSE(SettingsOpen(settings, PathText()));
    SettingsGroup(settings, "G");
    EXPECT_EQ(Read("Key"), kDefault);
    SettingsClose(settings);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SettingsFileTest, UnchangedFileKeepsItsLayout) {
    const std::string original = "  ;note\n\n[G]  x\nKey=Value\r\n\r\n";
    ASSERT_TRUE(OpenWith(original));
    SettingsGroup(settings, "G");
    EXPECT_EQ(Read("Key"), "Value");
    SettingsGroup(settings, "Missing");
    // Reading and selecting a missing group count as no change, so the odd layout survives.
    EXPECT_EQ(CloseAndRead(), original);
}

TEST_F(SettingsFileTest, ReadOnlyFileLosesItsChanges) {
    const std::string original = "[G]\nKey=1\n";
    WriteText(path, original);
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // If the account can still open the file for writing, as an administrator may, the case cannot
    // be shown and the test is skipped.
    if (FILE* writable = fopen(path.string().c_str(), "r+")) {
        fclose(writable);
        GTEST_SKIP() << "this account may write read-only files";
    }
    EXPECT_TRUE(SettingsOpen(settings, PathText()));
    SettingsGroup(settings, "G");
    EXPECT_EQ(Read("Key"), "1");
    SettingsWriteString(settings, "Key", "2");
    EXPECT_EQ(CloseAndRead(), original);
}

#ifdef _WIN32
// Another program reading the file without sharing it for writing forces the read-only open.
TEST_F(SettingsFileTest, FileHeldByAReaderLosesItsChanges) {
    const std::string original = "[G]\nKey=1\n";
    WriteText(path, original);
    HANDLE reader = CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SettingsOpen(settings, PathText()));
    SettingsGroup(settings, "G");
    EXPECT_EQ(Read("Key"), "1");
    SettingsWriteString(settings, "Key", "2");
    SettingsClose(settings);
    CloseHandle(reader);
    EXPECT_EQ(ReadText(path), original);
}

// The reader asks to share writing and still opens, but a writer fails, so the module's own handle
// shares reading and not writing.
TEST_F(SettingsFileTest, OthersMayReadButNotWriteAnOpenFile) {
    ASSERT_TRUE(OpenWith("Key=1\n"));
    HANDLE reader = CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);
    HANDLE writer = CreateFileA(path.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
}
#endif

TEST_F(SettingsFileTest, OpeningAnotherFileWritesTheFirst) {
    ASSERT_TRUE(OpenWith("[G]\nKey=1\n"));
    SettingsGroup(settings, "G");
    SettingsWriteString(settings, "Key", "2");
    const fs::path second = dir.path() / "second.ini";
    WriteText(second, "Top=0\n[G]\nKey=9\n");
    ASSERT_TRUE(SettingsOpen(settings, Str(second.string().c_str())));
    // The pending write to the first file reaches disk once the second file opens.
    EXPECT_EQ(ReadText(path), "[G]\r\nKey = 2\r\n");
    // The new file starts with no group selected.
    EXPECT_EQ(Read("Top"), "0");
    EXPECT_EQ(Read("Key"), kDefault);
    SettingsClose(settings);
    // The second file was only read, so its layout stays as written.
    EXPECT_EQ(ReadText(second), "Top=0\n[G]\nKey=9\n");
}

// Destroying the object at the end of the block writes the pending change.
TEST_F(SettingsFileTest, GoingAwayWritesAChangedFile) {
    WriteText(path, "[G]\nKey=1\n");
    {
        SettingsFile owner;
        ASSERT_TRUE(SettingsOpen(owner, PathText()));
        SettingsGroup(owner, "G");
        SettingsWriteString(owner, "Key", "2");
    }
    EXPECT_EQ(ReadText(path), "[G]\r\nKey = 2\r\n");
}

TEST_F(SettingsFileTest, ClosedFileReadsDefaultsAndIgnoresWrites) {
    // Before any open, reads return the given defaults.
    EXPECT_EQ(Read("Key"), kDefault);
    EXPECT_EQ(SettingsReadNumber(settings, "Key", 5), 5);
    ASSERT_TRUE(OpenWith("Key=1\n"));
    EXPECT_EQ(Read("Key"), "1");
    SettingsClose(settings);
    EXPECT_EQ(Read("Key"), kDefault);
    // After close, the write is dropped, and a second close leaves the file as it was.
    SettingsWriteString(settings, "Key", "2");
    SettingsClose(settings);
    EXPECT_EQ(ReadText(path), "Key=1\n");
}

}  // namespace
