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

}  // namespace
