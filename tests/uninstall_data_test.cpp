/*
 * Checks the reading side of uninstall.dat: task records made by the record makers must parse back
 * field by field, numbered lists must be read from parsed settings, written program lists must
 * serialize and read back, and the settings, start-menu, program and language groups must come out
 * under their keys. Each test turns text into a SettingsFile through Parse and then calls one
 * reader. The expectations pin down how gaps, oversized counts, missing groups and missing texts
 * behave.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings_file.h"
#include "setup/uninstall_data.h"
#include "test_support.h"

namespace {

// Builds from pointer and length instead of stopping at a NUL, so an empty Str compares exactly
// against "" and the length is always the Str's own.
std::string AsString(const Str& text) { return std::string(text.c_str(), text.size()); }

// An uninstall.dat as the uninstaller reads it: parsed from `text`, never written back.
void Parse(const std::string& text, SettingsFile& data) {
    ParseSettings((const uint8_t*)text.data(), (uint32_t)text.size(), data);
    // Both flags are set only after parsing, so the readers see the file in the state the
    // uninstaller holds it in.
    data.isOpen = data.readOnly = true;
}

// Turns a reader's Vec<Str> into std::vector<std::string>, so EXPECT_EQ can compare whole lists
// and print them on failure.
std::vector<std::string> Strings(const Vec<Str>& items) {
    std::vector<std::string> strings;
    for (const Str& item : items) strings.push_back(AsString(item));
    return strings;
}

TEST(TaskRecords, EachKindReadsBackWhatItsMakerWrote) {
    // Each row pairs a maker's text with the exact line it must produce and with every field
    // ParseTaskRecord fills. Fields that a kind does not use are expected empty or 0, so one
    // kind's fields never spill into another's.
    struct Case {
        Str text;
        const char* expected;
        TaskType type;
        const char* path;
        const char* systemFolder;
        uint32_t rootKey;
        const char* keyPath;
        const char* valueName;
        const char* extension;
        const char* programName;
    } const cases[] = {
        {PathRecordText(kDesktopShortcut, "C:\\Users\\Me\\Desktop\\Tool.lnk"), "0|C:\\Users\\Me\\Desktop\\Tool.lnk",
         kDesktopShortcut, "C:\\Users\\Me\\Desktop\\Tool.lnk", "", 0, "", "", "", ""},
        {PathRecordText(kStartupShortcut, "S\\a.lnk"), "4|S\\a.lnk", kStartupShortcut, "S\\a.lnk", "", 0, "", "", "", ""},
        {PathRecordText(kCopyFile, "C:\\Common\\x.dll"), "5|C:\\Common\\x.dll", kCopyFile, "C:\\Common\\x.dll", "", 0,
         "", "", "", ""},
        // HKEY_CURRENT_USER needs all 32 bits; an empty value name is the key's default value.
        {RegistryRecordText(0x80000001u, "Software\\Vendor", ""), "6|2147483649|Software\\Vendor|", kRegistryValue, "",
         "", 0x80000001u, "Software\\Vendor", "", "", ""},
        {RegistryRecordText(0x80000002u, "Software\\V", "Path"), "6|2147483650|Software\\V|Path", kRegistryValue, "",
         "", 0x80000002u, "Software\\V", "Path", "", ""},
        {PairRecordText(kRegisterOrRun, "C:\\Windows\\System32\\", "C:\\App\\x.ocx"),
         "9|C:\\Windows\\System32\\|C:\\App\\x.ocx", kRegisterOrRun, "C:\\App\\x.ocx", "C:\\Windows\\System32\\", 0, "",
         "", "", ""},
        {PairRecordText(kAssociation, "qbx", "Tool.exe"), "10|qbx|Tool.exe", kAssociation, "", "", 0, "", "", "qbx",
         "Tool.exe"},
    };
    for (const Case& c : cases) {
        // Labels every failure with the expected line, so a failing row can be told apart from the
        // others.
        SCOPED_TRACE(c.expected);
        // The maker's text is checked first; the parse of that same text follows, so a mismatch in
        // either direction fails.
        EXPECT_EQ(AsString(c.text), c.expected);
        // For the kRegisterOrRun pair the first field comes back as systemFolder and the second as
        // path: 9|C:\Windows\System32\|C:\App\x.ocx gives path C:\App\x.ocx.
        TaskRecord record = ParseTaskRecord(c.text);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(AsString(record.path), c.path);
        EXPECT_EQ(AsString(record.systemFolder), c.systemFolder);
        // 2147483649 does not fit a signed 32-bit value, so only an unsigned read of the decimal
        // text matches 0x80000001u.
        EXPECT_EQ(record.rootKey, c.rootKey);
        EXPECT_EQ(AsString(record.keyPath), c.keyPath);
        EXPECT_EQ(AsString(record.valueName), c.valueName);
        EXPECT_EQ(AsString(record.extension), c.extension);
        EXPECT_EQ(AsString(record.programName), c.programName);
    }
}

TEST(TaskRecords, TypesTheSetupNeverWritesKeepTheirNumber) {
    // The uninstaller refuses these: the type must not turn into one it acts on.
    const struct {
        const char* text;
        int type;
    } cases[] = {{"7|C:\\x", 7}, {"8|file|group|key", 8}, {"-3|x", -3}, {"11|x", 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The cast to int lets the negative -3 be compared as written; 7, 8 and 11 must also keep
        // their number rather than map to a kind the uninstaller acts on.
        EXPECT_EQ((int)ParseTaskRecord(c.text).type, c.type);
    }
}

TEST(UninstallDataLists, CountsAreBoundedAndMissingEntriesStayEmpty) {
    SettingsFile data;
    // [UserTask] claims 1000000 entries but holds only Task1 and Task3, so 2 records come back.
    // [Restart] claims 3 with File2 missing, and an empty string must take its place. [Files] has
    // no Number and stops at the gap before File4.
    Parse("[UserTask]\r\nNumber = 1000000\r\nTask1 = 0|C:\\a.lnk\r\nTask3 = 5|C:\\b.txt\r\n"
          "[Restart]\r\nNumber = 3\r\nFile1 = C:\\App\\x.exe\r\nFile3 = C:\\App\\y.dll\r\n"
          "[Files]\r\nFile1 = a.exe\r\nFile2 = sub\\b.dll\r\nFile4 = after-a-gap.txt\r\n"
          "[Folders]\r\nFolder1 = sub\r\n",
          data);

    Vec<TaskRecord> records;
    ReadTaskRecords(data, records);
    ASSERT_EQ(records.size(), 2u) << "missing entries are left out, the count is bounded by the lines";
    EXPECT_EQ(AsString(records[0].path), "C:\\a.lnk");
    EXPECT_EQ(records[1].type, kCopyFile);

    Vec<Str> items;
    ASSERT_TRUE(ReadRestartFiles(data, items));
    EXPECT_EQ(Strings(items), (std::vector<std::string>{"C:\\App\\x.exe", "", "C:\\App\\y.dll"}));
    // items is reused: the expectation shows ReadProgramFiles replaces the three restart entries
    // instead of appending to them.
    ReadProgramFiles(data, items);
    EXPECT_EQ(Strings(items), (std::vector<std::string>{"a.exe", "sub\\b.dll"})) << "an open list ends at a gap";
    ReadProgramFolders(data, items);
    EXPECT_EQ(Strings(items), (std::vector<std::string>{"sub"}));

    SettingsFile empty;
    Parse("[Settings]\r\nProgDir = C:\\App\\\r\n", empty);
    // Without the groups, ReadRestartFiles reports false, and both the reused items and records
    // must come back empty, so a miss still clears the output.
    EXPECT_FALSE(ReadRestartFiles(empty, items));
    EXPECT_TRUE(items.empty());
    ReadTaskRecords(empty, records);
    EXPECT_TRUE(records.empty());
}

TEST(UninstallDataLists, WrittenProgramListsReadBack) {
    SettingsFile written;
    written.isOpen = written.readOnly = true;  // changed in memory, never written to a file
    Vec<Str> files, folders;
    files.Push("a.exe");
    files.Push("sub\\b.dll");
    folders.Push("sub");
    // The exact text below shows the layout: a Number line, then File1..FileN and
    // Folder1..FolderN, each group after its header. Reparsing it and reading Files closes the
    // loop.
    WriteProgramLists(written, files, folders);
    Str text = SerializeSettings(written);
    EXPECT_EQ(AsString(text), "[Files]\r\nNumber = 2\r\nFile1 = a.exe\r\nFile2 = sub\\b.dll\r\n"
                              "[Folders]\r\nNumber = 1\r\nFolder1 = sub\r\n");

    SettingsFile data;
    Parse(AsString(text), data);
    Vec<Str> read;
    ReadProgramFiles(data, read);
    EXPECT_EQ(Strings(read), (std::vector<std::string>{"a.exe", "sub\\b.dll"}));
}

TEST(UninstallDataGroups, SettingsLinksProgramsAndTextsAreReadByTheirKeys) {
    SettingsFile data;
    Parse("[Settings]\r\nProgDir = C:\\App\\\r\nDataDir = D:\\Data\\\r\nProgDirCreated = C:\\App\\\r\n"
          "DataDirCreated = D:\\Data\\\r\nProgExe = bin\\Tool.exe\r\nGUID = {G}\r\n"
          "ProgLink = Tool\r\nStartMenu = M\\\r\nDesktopIcon = D\\Tool.lnk\r\nLoginAdmin = 1\r\nTitel = T\r\n"
          "Version = 2.0\r\nMutexString = ToolMutex\r\n"
          "[StartMenu]\r\nProgram = M\\Tool.lnk\r\nUninstall = M\\Uninstall.lnk\r\n"
          "[StartProg]\r\nBeforeUninst = before.exe\r\nAfterParam = /quiet\r\n"
          "[Language]\r\nTitel = Remove\r\nMutex = Close $Titel first!|Then press OK!\r\nOK = Yes\r\n",
          data);
    InstalledProduct product = ReadInstalledProduct(data);
    EXPECT_EQ(AsString(product.ProgDir), "C:\\App\\");
    EXPECT_EQ(AsString(product.DataDir), "D:\\Data\\");
    EXPECT_EQ(AsString(product.ProgDirCreated), "C:\\App\\");
    EXPECT_EQ(AsString(product.DataDirCreated), "D:\\Data\\");
    EXPECT_EQ(AsString(product.ProgExe), "bin\\Tool.exe");
    EXPECT_EQ(AsString(product.GUID), "{G}");
    EXPECT_EQ(AsString(product.ProgLink), "Tool");
    EXPECT_EQ(AsString(product.StartMenu), "M\\");
    EXPECT_EQ(AsString(product.DesktopIcon), "D\\Tool.lnk");
    // LoginAdmin = 1 reads as true; the bare file at the end shows that a missing key reads as
    // false.
    EXPECT_TRUE(product.LoginAdmin);
    EXPECT_EQ(AsString(product.Titel), "T");
    EXPECT_EQ(AsString(product.Version), "2.0");
    EXPECT_EQ(AsString(product.MutexString), "ToolMutex");

    StartMenuLinks links = ReadStartMenuLinks(data);
    EXPECT_EQ(AsString(links.program), "M\\Tool.lnk");
    // [StartMenu] has no Help entry, so help stays empty while the other two links are read.
    EXPECT_EQ(AsString(links.help), "");
    EXPECT_EQ(AsString(links.uninstaller), "M\\Uninstall.lnk");

    UninstallPrograms programs = ReadUninstallPrograms(data);
    EXPECT_EQ(AsString(programs.before), "before.exe");
    // [StartProg] gives parameters for the after program but no program, so after stays empty
    // while afterParameters is still read.
    EXPECT_EQ(AsString(programs.after), "");
    EXPECT_EQ(AsString(programs.afterParameters), "/quiet");

    TextTable texts;
    // The defaults are built and Cancel's default is captured before reading, so the last check
    // can show that a text the file lacks is left alone.
    TextTableCreate(texts, "T", "2.0");
    Str cancel = GetText(texts, Text::Uninstaller_Cancel);
    ASSERT_TRUE(ReadUninstallTexts(data, texts));
    EXPECT_EQ(AsString(GetText(texts, Text::Uninstaller_Titel)), "Remove");
    // The Mutex entry is split at '|' into Msg and Msg2, and $Titel is kept as written, not
    // expanded.
    EXPECT_EQ(AsString(GetText(texts, Text::Requester_RQ4_Msg)), "Close $Titel first!");
    EXPECT_EQ(AsString(GetText(texts, Text::Requester_RQ4_Msg2)), "Then press OK!");
    EXPECT_EQ(AsString(GetText(texts, Text::Uninstaller_OK)), "Yes");
    EXPECT_EQ(GetText(texts, Text::Uninstaller_Cancel), cancel) << "a text the file lacks keeps its default";

    SettingsFile bare;
    Parse("[Settings]\r\nProgDir = C:\\App\\\r\n", bare);
    // The file has no [Language] group, so ReadUninstallTexts reports false.
    EXPECT_FALSE(ReadUninstallTexts(bare, texts));
    EXPECT_FALSE(ReadInstalledProduct(bare).LoginAdmin);
}

}  // namespace
