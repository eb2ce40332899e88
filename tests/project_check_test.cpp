// The checks of a project folder: each mistake an author makes is named with its file and line.
#include <gtest/gtest.h>

#include "project_check.h"
#include "test_support.h"

namespace {

struct CheckCase {
    const char* what;
    const char* setupIni;  // [Settings] with ProgExe=app.exe and DefaultDir=App comes first, on lines 1 to 3
    const char* finding;   // the one finding expected; "" for none
};

const CheckCase kCases[] = {
    {"a sound setup.ini", "[Info]\r\nTitel=Tool\r\n[UserTask]\r\nNumber=1\r\nTask1=0|Tool|app.exe|-1||\r\n", ""},
    {"a misspelt key", "[Info]\r\nTitle=Tool\r\n", "setup/setup.ini:5: error: unknown key Title in [Info] (did you mean Titel?)"},
    {"the group's everyday spelling", "[StartMenu]\r\nDefaultDir=Tool\r\n",
     "setup/setup.ini:4: error: unknown group [StartMenu] (did you mean StartMenue?)"},
    {"a key far from any", "[Task]\r\nColour=red\r\n", "setup/setup.ini:5: error: unknown key Colour in [Task]"},
    {"letter case does not count", "[info]\r\ntitel=Tool\r\n", ""},
    {"a program that is not there", "[Settings]\r\nProgExe=tool.exe\r\n",
     "setup/setup.ini:5: error: the program 'tool.exe' is not among the program files"},
    {"a language list without its last bar", "[Settings]\r\nLanguage=english.lng#9\r\n",
     "setup/setup.ini:5: error: the last entry of the language list lacks its closing '|'"},
    {"a language file that is not there", "[Settings]\r\nLanguage=english.lng#9|german.lng#7|\r\n",
     "setup/setup.ini:5: error: the language file 'german.lng' is not in the setup folder"},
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
};

TEST(ProjectCheck, NamesEachMistakeWithItsLine) {
    for (const CheckCase& row : kCases) {
        SCOPED_TRACE(row.what);
        ScratchDir scratch;
        WriteText(scratch.path() / "program" / "app.exe", "MZ");
        WriteText(scratch.path() / "setup" / "english.lng", "[Page01]\r\n");
        WriteText(scratch.path() / "setup" / "a.txt", "a");
        WriteText(scratch.path() / "setup" / "setup.ini",
                  std::string("[Settings]\r\nProgExe=app.exe\r\nDefaultDir=App\r\n") + row.setupIni);
        std::vector<CheckFinding> findings = CheckProject(FoldersOf(scratch.path().string()));
        std::string texts;
        for (const CheckFinding& finding : findings) texts += FindingText(finding) + "\n";
        EXPECT_EQ(texts, *row.finding ? std::string(row.finding) + "\n" : "");
    }
}

TEST(ProjectCheck, AProjectWithoutItsFoldersCannotBeBuilt) {
    ScratchDir scratch;
    std::vector<CheckFinding> findings = CheckProject(FoldersOf(scratch.path().string()));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(FindingText(findings[0]), "setup: error: missing: a project holds a folder setup/ with setup.ini");

    WriteText(scratch.path() / "setup" / "readme.txt", "");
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
    WriteText(scratch.path() / "setup" / "setup.ini", "[Settings]\r\nProgExe=app.exe\r\n");
    findings = CheckProject(FoldersOf(scratch.path().string()));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(FindingText(findings[0]),
              "setup/setup.ini: warning: no DefaultDir in [Settings]: a first installation is offered Program Files "
              "itself, which the setup refuses (give the product's folder, such as DefaultDir = MyApp)");
    EXPECT_FALSE(HasErrors(findings));
}

// The setup reads numbers: qbpack writes them for the names, and leaves every other byte.
TEST(ProjectCheck, NamedRootKeysBecomeTheirNumbers) {
    ScratchDir scratch;
    const std::string before =
        "[Settings]\r\nProgExe=app.exe\r\n[UserTask]\r\nNumber=4\r\nTask1=6|HKLM|Software\\A|Path|x\r\n"
        "Task2 = 6|hkey_current_user|Software\\HKLM|HKLM|y\r\nTask3=6|2147483648|.qb||z\r\nTask4=0|HKLM|app.exe|-1||\n"
        "[Other]\r\nTask5=6|HKU|x|y|z\r\n";
    WriteText(scratch.path() / "setup.ini", before);
    std::vector<PackSource> sources;
    std::string error;
    ASSERT_TRUE(CollectPackSources(scratch.path().string(), sources, error)) << error;
    ASSERT_TRUE(NumberNamedRootKeys(sources, error)) << error;
    ASSERT_TRUE(sources[0].inMemory);
    EXPECT_EQ(std::string(sources[0].content.begin(), sources[0].content.end()),
              "[Settings]\r\nProgExe=app.exe\r\n[UserTask]\r\nNumber=4\r\nTask1=6|2147483650|Software\\A|Path|x\r\n"
              "Task2 = 6|2147483649|Software\\HKLM|HKLM|y\r\nTask3=6|2147483648|.qb||z\r\nTask4=0|HKLM|app.exe|-1||\n"
              "[Other]\r\nTask5=6|HKU|x|y|z\r\n");
}

}  // namespace
