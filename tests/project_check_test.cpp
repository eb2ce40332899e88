// The checks of a project folder: each mistake an author makes is named with its file and line.
#include <gtest/gtest.h>

#include "project_check.h"
#include "test_support.h"

namespace {

// The least project that passes: program/app.exe and a setup.ini that names it.
void WriteSoundProject(const fs::path& root) {
    // The sound projects here pass with these two bytes as app.exe. setup.ini names the file
    // through ProgExe and gives DefaultDir, which avoids the warning a project without DefaultDir
    // gets.
    WriteText(root / "program" / "app.exe", "MZ");
    WriteText(root / "setup" / "setup.ini", "[Settings]\r\nProgExe=app.exe\r\nDefaultDir=App\r\n");
}

// Every finding, a line each.
std::string FindingsText(const fs::path& root, bool followLinks = false) {
    // Joins the findings as FindingText prints them, each ending in a newline, in the order
    // CheckProject returns them. A project with no finding gives the empty string, and followLinks
    // is passed through unchanged.
    std::string texts;
    for (const CheckFinding& finding : CheckProject(FoldersOf(root.string()), followLinks))
        texts += FindingText(finding) + "\n";
    return texts;
}

struct CheckCase {
    const char* what;
    const char* setupIni;  // [Settings] with ProgExe=progExe and DefaultDir=App comes first, on lines 1 to 3
    const char* finding;   // the one finding expected; "" for none
    const char* progExe = "app.exe";
};

const CheckCase kCases[] = {
    {"a sound setup.ini", "[Info]\r\nTitel=Tool\r\n[UserTask]\r\nNumber=1\r\nTask1=0|Tool|app.exe|-1||\r\n", ""},
    {"a misspelt key", "[Info]\r\nTitle=Tool\r\n", "setup/setup.ini:5: error: unknown key Title in [Info] (did you mean Titel?)"},
    {"the group's everyday spelling", "[StartMenu]\r\nDefaultDir=Tool\r\n",
     "setup/setup.ini:4: error: unknown group [StartMenu] (did you mean StartMenue?)"},
    {"a key far from any", "[Task]\r\nColour=red\r\n", "setup/setup.ini:5: error: unknown key Colour in [Task]"},
    {"letter case does not count", "[info]\r\ntitel=Tool\r\n", ""},
    {"a program that is not there", "", "setup/setup.ini:2: error: the program 'tool.exe' is not among the program files",
     "tool.exe"},
// A file system that tells letter case apart (the host's) shows these; on Windows the names match.
#ifndef _WIN32
    {"a program named in another letter case", "",
     "setup/setup.ini:2: error: the program 'APP.exe' is not among the program files (did you mean app.exe?)",
     "APP.exe"},
#endif
    {"a language list without its last bar", "Language=english.lng#9\r\n",
     "setup/setup.ini:4: error: the last entry of the language list lacks its closing '|'"},
    {"a language file that is not there", "Language=english.lng#9|german.lng#7|\r\n",
     "setup/setup.ini:4: error: the language file 'german.lng' is not in the setup folder"},
    {"a task with too few fields", "[UserTask]\r\nNumber=1\r\nTask1=6|2147483649|Software\\Tool\r\n",
     "setup/setup.ini:6: error: a task of type 6 needs 5 fields, this one has 3"},
    {"a root key by name", "[UserTask]\r\nNumber=1\r\nTask1=6|HKCU|Software\\Tool|Path|%InstallDir%\r\n", ""},
    {"a root key that is none", "[UserTask]\r\nNumber=1\r\nTask1=6|HKCX|Software\\Tool|Path|%InstallDir%\r\n",
     "setup/setup.ini:6: error: unknown root key 'HKCX' (give HKCR, HKCU, HKLM, HKU or the key's number)"},
    {"a misspelt path variable", "[UserTask]\r\nNumber=1\r\nTask1=5|a.txt|a.txt|%ProgramFile%Tool\\\r\n",
     "setup/setup.ini:6: error: unknown path variable %ProgramFile% (did you mean %ProgramFiles%?)"},
    {"path variables in their places", "[UserTask]\r\nNumber=2\r\nTask1=5|a.txt|a.txt|%AppData%Tool\\\r\n"
     "Task2=6|HKCU|Software\\Tool|Path|%TEMP%\r\n", ""},
    {"a file to run that is not among the program files", "[UserTask]\r\nNumber=1\r\nTask1=9|%ProgDir%|tool.dll|1\r\n",
     "setup/setup.ini:6: error: the file to register or run 'tool.dll' is not among the program files"},
    {"a shortcut to a program that is not there", "[UserTask]\r\nNumber=1\r\nTask1=1|Tool|tool.exe|-1||\r\n",
     "setup/setup.ini:6: error: the shortcut's target 'tool.exe' is not among the program files"},
    {"shortcuts elsewhere", "[UserTask]\r\nNumber=2\r\nTask1=0|Notepad|%Windows%notepad.exe|-1||\r\n"
     "Task2=4|Tool|C:\\Tools\\tool.exe|-1||\r\n", ""},
    {"an association with a program that is not there", "[UserTask]\r\nNumber=1\r\nTask1=10|tool.exe|qbt|Tool file|-1||\r\n",
     "setup/setup.ini:6: error: the program of the association 'tool.exe' is not among the program files"},
    {"an empty task, which the setup passes over", "[UserTask]\r\nNumber=1\r\nTask1=\r\n", ""},
    {"an unknown task type", "[UserTask]\r\nNumber=1\r\nTask1=7|x|y|z|w\r\n",
     "setup/setup.ini:6: error: unknown task type '7' (types are 0 to 6, 8, 9 and 10)"},
    {"a file to copy that is not there", "[UserTask]\r\nNumber=1\r\nTask1=5|a.txt|b.txt|%InstallDir%\r\n",
     "setup/setup.ini:6: error: the file to copy 'b.txt' is not in the setup folder"},
    {"a task beyond Number", "[UserTask]\r\nNumber=1\r\nTask1=2|Web|https://example.org\r\nTask2=2|Web|https://example.org\r\n",
     "setup/setup.ini:7: warning: Task2 lies beyond Number = 1 of [UserTask] and is never run"},
    {"a program to run first that is not there", "[UserTask]\r\nBeforeSetup=check.exe\r\n",
     "setup/setup.ini:5: error: BeforeSetup 'check.exe' is not in the setup folder"},
    {"a script that is not there", "[Task]\r\nScriptFile=setup.vbs\r\n",
     "setup/setup.ini:5: error: the script 'setup.vbs' is not in the setup folder"},
    {"a file to copy under a device name", "[UserTask]\r\nNumber=1\r\nTask1=5|nul.txt|a.txt|%InstallDir%\r\n",
     "setup/setup.ini:6: error: 'nul.txt' has a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ "
     "and CONOUT$ are devices on Windows, with any extension): rename it"},
    {"a shortcut in a folder, named with a question mark", "[UserTask]\r\nNumber=1\r\nTask1=1|Tool\\Start?|app.exe|-1||\r\n",
     "setup/setup.ini:6: error: 'Tool\\Start?' has the character ? in its name, which Windows refuses (it refuses < > : "
     "\" | ? * \\ and control characters): rename it"},
    {"lines ended by a CR alone", "[Info]\rTitle=Tool\r\n",
     "setup/setup.ini:5: error: unknown key Title in [Info] (did you mean Titel?)"},
    {"a key given twice", "[Info]\r\nTitel=Tool\r\ntitel=Other\r\n",
     "setup/setup.ini:6: error: titel again in [Info], first on line 5: the setup reads only the first; remove one"},
    {"a group given twice", "[settings]\r\nSplit=0\r\n",
     "setup/setup.ini:4: error: [settings] again, first on line 1: the setup reads only the first, never the keys "
     "here; merge the two"},
    {"a misspelt variable in DataDir", "DataDir=%AppDat%Tool\r\n",
     "setup/setup.ini:4: error: unknown path variable %AppDat% (did you mean %AppData%?)"},
    {"a misspelt variable in registry data",
     "[UserTask]\r\nNumber=1\r\nTask1=6|HKCU|Software\\Tool|Path|%InstalDir%\r\n",
     "setup/setup.ini:6: error: unknown path variable %InstalDir% (did you mean %InstallDir%?)"},
    {"a separate data folder without DataDir", "[Task]\r\nInstallData=AP\r\n",
     "setup/setup.ini:5: error: InstallData without DataDir in [Settings]: the data files would go straight into the "
     "application-data folder, where the uninstaller cannot remove them; give DataDir (such as DataDir = MyApp)"},
    {"InstallData that keeps the data in the installation folder", "[Task]\r\nInstallData=ax\r\n", ""},
    {"a separate data folder with DataDir", "DataDir=%AppData%Tool\r\n[Task]\r\nInstallData=VA\r\n", ""},
    {"an empty ProgLink", "[StartMenue]\r\nProgLink=\r\n",
     "setup/setup.ini:5: error: ProgLink is empty: the shortcuts would be named \".lnk\" and no uninstall entry made; "
     "give the product's name, or leave the key out to use Titel"},
    {"an empty Titel", "[Info]\r\nTitel=\r\n",
     "setup/setup.ini:5: error: Titel is empty: the shortcuts would be named \".lnk\" and no uninstall entry made; "
     "give the product's name"},
    {"an architecture of either kind", "Architecture=x64\r\n[Info]\r\nTitel=Tool\r\n", ""},
    {"an architecture that is none", "Architecture=amd64\r\n",
     "setup/setup.ini:4: error: Architecture takes x86 or x64, not 'amd64'"},
// A file system that tells letter case apart (the host's) shows these; on Windows the names match.
#ifndef _WIN32
    {"a shortcut's target named in another letter case", "[UserTask]\r\nNumber=1\r\nTask1=1|Tool|APP.EXE|-1||\r\n",
     "setup/setup.ini:6: error: the shortcut's target 'APP.EXE' is not among the program files (did you mean "
     "app.exe?)"},
#endif
};

// Each case gets a fresh project holding app.exe, english.lng and a.txt, so the cases can name
// these as present and german.lng, b.txt or tool.exe as missing.
TEST(ProjectCheck, NamesEachMistakeWithItsLine) {
    for (const CheckCase& row : kCases) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        WriteText(scratch.path() / "program" / "app.exe", "MZ");
        WriteText(scratch.path() / "setup" / "english.lng", "[Page01]\r\n");
        WriteText(scratch.path() / "setup" / "a.txt", "a");
        WriteText(scratch.path() / "setup" / "setup.ini",
                  std::string("[Settings]\r\nProgExe=") + row.progExe + "\r\nDefaultDir=App\r\n" + row.setupIni);
        // A case with a finding expects exactly that one line plus its newline; an empty finding
        // expects no output at all.
        EXPECT_EQ(FindingsText(scratch.path()), *row.finding ? std::string(row.finding) + "\n" : "");
    }
}

// These projects hold names and links that only the host's file system can: on Windows they cannot
// be made (a file named aux there is a device, and writing to it may never return), and a qbpack
// that runs there never sees them.
#ifndef _WIN32
struct NameCase {
    const char* what;
    std::vector<std::string> files;  // relative to the project, beside program/app.exe
    std::string findings;            // every finding expected, a line each
};

// With 27 characters before the name, a 232-letter name makes 259 characters, which passes, and
// 233 make 260, which is refused. program/200 letters/32 letters reaches 27+200+1+32 = 260 at the
// folder, so the folder is named and a.txt below it is not.
std::string LongName(size_t length) { return std::string(length, 'n'); }

TEST(ProjectCheck, RefusesNamesThatWindowsCannotHold) {
    // These are the shared tails of the findings. The device and trailing tails carry ": error:"
    // themselves, while the other two follow text that names the character or the clashing file.
    const std::string device = ": error: a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ and "
                               "CONOUT$ are devices on Windows, with any extension): rename it\n";
    const std::string character = " in its name, which Windows refuses (it refuses < > : \" | ? * \\ and control "
                                  "characters): rename it\n";
    const std::string trailing = ": error: a name that ends with a dot or blank, which Windows drops, so the file "
                                 "would be installed under another name: rename it\n";
    const std::string sameAs = " to Windows, which does not tell letter case apart: one would replace the other; "
                               "rename one of them\n";
    // Installed below "C:\Program Files (x86)\App\": 27 characters before the name.
    const std::vector<NameCase> cases = {
        {"names Windows holds", {"program/icon/CONSOLE.txt", "program/COM10", "program/lpt.txt", "program/.hidden",
                                 "program/CONIN.txt", "program/" + LongName(232)}, ""},
        {"devices, with any extension and letter case",
         {"program/aux", "program/bin/nul.dll", "program/CON.txt", "program/com1", "program/conin$",
          "program/CONOUT$.log", "data/LPT9 .log"},
         ("program/CON.txt" + device + "program/CONOUT$.log" + device + "program/aux" + device +
          "program/bin/nul.dll" + device + "program/com1" + device + "program/conin$" + device + "data/LPT9 .log" +
          device)},
        {"characters", {"program/what?.txt", "program/a:b", "program/tab\there", "program/back\\slash"},
         ("program/a:b: error: the character :" + character + "program/back\\slash: error: the character \\" +
          character + "program/tab\there: error: a control character" + character +
          "program/what?.txt: error: the character ?" + character)},
        {"a trailing dot or blank", {"program/notes.", "program/dir /a.txt"},
         ("program/dir " + trailing + "program/notes." + trailing)},
        {"a path longer than Windows allows, named once at its first entry too long",
         {"program/" + LongName(200) + "/" + LongName(32) + "/a.txt", "program/" + LongName(233)},
         ("program/" + LongName(200) + "/" + LongName(32) + ": error: installed, its path is 260 characters long at "
          "worst, more than the 259 that Windows allows: shorten its name, its folders or DefaultDir\n" +
          "program/" + LongName(233) + ": error: installed, its path is 260 characters long at worst, more than the "
          "259 that Windows allows: shorten its name, its folders or DefaultDir\n")},
        {"names that differ only in case",
         {"program/Readme.txt", "program/README.txt", "program/readme.txt", "program/Docs/a.txt", "program/docs/b.txt",
          "data/App.exe", "data/docs/A.TXT"},
         ("program/Readme.txt: error: the same name as program/README.txt" + sameAs +
          "program/readme.txt: error: the same name as program/README.txt" + sameAs +
          "data/App.exe: error: the same name as program/app.exe" + sameAs +
          "data/docs/A.TXT: error: the same name as program/Docs/a.txt" + sameAs)},
        {"a data file of a program file's name", {"data/app.exe", "data/settings/x.ini", "program/settings/y.ini"},
         "data/app.exe: warning: also among the program files: where the data folder is the installation folder, it "
         "replaces that file\n"},
    };
    // Findings come for the program folder first and then for data, each in byte order of the
    // paths, so upper case sorts before lower. CON.txt and CONOUT$.log precede aux, and of the
    // three readme spellings the byte-first README.txt is the one the others are compared with.
    for (const NameCase& row : cases) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        WriteSoundProject(scratch.path());
        // Every listed file is written with one byte on top of the sound project, so any finding
        // comes from the names alone.
        for (const std::string& file : row.files) WriteText(scratch.path() / file, "x");
        EXPECT_EQ(FindingsText(scratch.path()), row.findings);
    }
}

#endif

TEST(ProjectCheck, AProjectWithoutItsFoldersCannotBeBuilt) {
    ScratchDir scratch;
    // An empty folder gives only the finding about the missing setup folder, and nothing about the
    // program folder.
    std::vector<CheckFinding> findings = CheckProject(FoldersOf(scratch.path().string()));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(FindingText(findings[0]), "setup: error: missing: a project holds a folder setup/ with setup.ini");

    WriteText(scratch.path() / "setup" / "readme.txt", "");
    // A program folder that holds only an empty subfolder counts as holding no file.
    fs::create_directories(scratch.path() / "program" / "empty");
    findings = CheckProject(FoldersOf(scratch.path().string()));
    std::string texts;
    for (const CheckFinding& finding : findings) texts += FindingText(finding) + "\n";
    EXPECT_EQ(texts,
              "program: error: the program folder holds no file: there is nothing to install\n"
              "setup/setup.ini: error: missing: the setup folder needs its setup.ini\n");
    EXPECT_TRUE(HasErrors(findings));

    // Legal, but a first installation would be refused.
    WriteText(scratch.path() / "program" / "app.exe", "MZ");
    // Without DefaultDir the project is still legal: the finding is a warning, and HasErrors is
    // false for it.
    WriteText(scratch.path() / "setup" / "setup.ini", "[Settings]\r\nProgExe=app.exe\r\n");
    findings = CheckProject(FoldersOf(scratch.path().string()));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(FindingText(findings[0]),
              "setup/setup.ini: warning: no DefaultDir in [Settings]: a first installation is offered Program Files "
              "itself, which the setup refuses (give the product's folder, such as DefaultDir = MyApp)");
    EXPECT_FALSE(HasErrors(findings));
}

TEST(ProjectCheck, NamesAFileSavedAsUtf16) {
    // Tries the little-endian byte order mark, the big-endian one and none. Big-endian puts the
    // zero byte before each character and the others put it after, so the file is named as UTF-16
    // even without a mark.
    for (const std::string& start : {std::string("\xFF\xFE"), std::string("\xFE\xFF"), std::string()}) {
        ScratchDir scratch;
        WriteText(scratch.path() / "program" / "app.exe", "MZ");
        std::string text = start;
        for (char c : std::string("[Settings]\r\nProgExe=app.exe\r\nDefaultDir=App\r\n"))
            text += start == "\xFE\xFF" ? std::string{'\0', c} : std::string{c, '\0'};
        WriteText(scratch.path() / "setup" / "setup.ini", text);
        // That one finding stands alone, though the same text saved as ANSI would make a sound
        // project.
        EXPECT_EQ(FindingsText(scratch.path()), "setup/setup.ini: error: this file is UTF-16: save it as ANSI or UTF-8\n");
    }
}

#ifndef _WIN32
// Links are refused unless followed, and followed only inside the project; one that leads nowhere never.
TEST(ProjectCheck, SymbolicLinks) {
    struct LinkCase {
        const char* what;
        const char* link;    // in the program folder
        const char* target;  // as the link holds it
        bool follow;
        const char* finding;
    };
    const LinkCase cases[] = {
        {"refused by default", "lib", "../shared", false,
         "program/lib: error: a symbolic link (to ../shared): copy what it names, or give --follow-links to follow "
         "links that stay inside the project"},
        {"followed inside the project", "lib", "../shared", true, ""},
        {"out of the project", "etc", "/etc", true,
         "program/etc: error: a symbolic link out of the project (to /etc): copy what it names into the project"},
        {"leading nowhere", "gone.dll", "nothing.dll", true,
         "program/gone.dll: error: a symbolic link to nothing.dll, which does not exist: remove the link or what it "
         "names"},
        {"to a folder that holds it", "loop", ".", true,
         "program/loop: error: a symbolic link to a folder that holds it (.): it would never end"},
    };
    for (const LinkCase& row : cases) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        WriteSoundProject(scratch.path());
        WriteText(scratch.path() / "shared" / "a.dll", "MZ");
        // The link holds its target as written, so ../shared resolves from the program folder to
        // the shared folder beside it, where a.dll lies, and . names the program folder itself.
        fs::create_symlink(row.target, scratch.path() / "program" / row.link);
        EXPECT_EQ(FindingsText(scratch.path(), row.follow), *row.finding ? std::string(row.finding) + "\n" : "");
        // The build reads the folder by the same rule.
        std::vector<PackSource> sources;
        std::string error;
        // CollectPackSources gets the follow flag and the project root, and it succeeds exactly
        // when the check finds nothing, so building and checking refuse the same links.
        EXPECT_EQ(CollectPackSources((scratch.path() / "program").string(), sources, error,
                                     {row.follow, scratch.path().string()}),
                  !*row.finding);
    }
}

#endif

// The setup reads numbers: qbpack writes them for the names, and leaves every other byte.
TEST(ProjectCheck, NamedRootKeysBecomeTheirNumbers) {
    ScratchDir scratch;
    // Only type 6 tasks in [UserTask] change, and only in their second field: HKLM becomes
    // 2147483650, hkey_current_user 2147483649, HKCR 2147483648 and HKU 2147483651. HKLM in later
    // fields, an existing number, the type 0 task and the Task5 of [Other] stay as they are. Tasks
    // past Number=4 and the key holding bars are rewritten all the same, and the LF and lone CR
    // endings survive byte for byte.
    const std::string before =
        "[Settings]\r\nProgExe=app.exe\r\n[UserTask]\r\nNumber=4\r\nTask1=6|HKLM|Software\\A|Path|x\r\n"
        "Task2 = 6|hkey_current_user|Software\\HKLM|HKLM|y\r\nTask3=6|2147483648|.qb||z\r\nTask4=0|HKLM|app.exe|-1||\n"
        "Task5=6|HKCR|.a|b|c\rTask6=6|HKU|d|e|f\r\nTask|HKCU|7=6|HKCU|g|h|i\r\n"
        "[Other]\r\nTask5=6|HKU|x|y|z\r\n";
    // setup.ini lies at the root of the folder that is read, so it is the only source and becomes
    // sources[0].
    WriteText(scratch.path() / "setup.ini", before);
    std::vector<PackSource> sources;
    std::string error;
    ASSERT_TRUE(CollectPackSources(scratch.path().string(), sources, error)) << error;
    ASSERT_TRUE(NumberNamedRootKeys(sources, error)) << error;
    // The rewritten file is held in memory as content rather than being read from disk again.
    ASSERT_TRUE(sources[0].inMemory);
    EXPECT_EQ(std::string(sources[0].content.begin(), sources[0].content.end()),
              "[Settings]\r\nProgExe=app.exe\r\n[UserTask]\r\nNumber=4\r\nTask1=6|2147483650|Software\\A|Path|x\r\n"
              "Task2 = 6|2147483649|Software\\HKLM|HKLM|y\r\nTask3=6|2147483648|.qb||z\r\nTask4=0|HKLM|app.exe|-1||\n"
              "Task5=6|2147483648|.a|b|c\rTask6=6|2147483651|d|e|f\r\nTask|HKCU|7=6|2147483649|g|h|i\r\n"
              "[Other]\r\nTask5=6|HKU|x|y|z\r\n");
}

}  // namespace
