/*
 * These tests check how the setup program reads its own command line. ReadSwitches skips the first
 * parameter, the program path, and matches each switch letter in any case: Q sets quiet, while P,
 * S and R take the text after the letter and one following character. NextParameter splits the
 * line into parameters, and ParseTaskMode gives R its signed 8-bit number.
 */
#include <gtest/gtest.h>

#include "setup/command_line.h"

namespace {

struct SwitchCase {
    const char* commandLine;
    bool quiet;
    const char* progDir;
    const char* startMenu;
    // When no /R is given, the task mode is 1.
    int taskMode;
};

TEST(CommandLine, Switches) {
    // The character after the letter is skipped whatever it is, as "/PxD:\\Apps" shows. A value
    // ends at the next blank unless the whole parameter is quoted. An empty parameter stops the
    // reading, so later switches are ignored. The last /R wins, and unknown parameters are
    // ignored.
    const SwitchCase cases[] = {
        {"setup.exe", false, "", "", 1},
        {"\"C:\\My Setups\\setup.exe\" /Q", true, "", "", 1},
        {"setup.exe /q", true, "", "", 1},
        {"setup.exe /Quiet", true, "", "", 1},
        {"setup.exe /P:D:\\Apps\\Tool", false, "D:\\Apps\\Tool", "", 1},
        {"setup.exe /PxD:\\Apps", false, "D:\\Apps", "", 1},
        {"setup.exe /P", false, "", "", 1},
        {"setup.exe /P:", false, "", "", 1},
        {"setup.exe \"/P:C:\\Program Files\\Tool\" /S:My Menu", false, "C:\\Program Files\\Tool", "My", 1},
        {"setup.exe /P:\"C:\\Program Files\\Tool\"", false, "\"C:\\Program", "", 1},
        {"setup.exe /s:Tools\\Mine /p:X", false, "X", "Tools\\Mine", 1},
        {"setup.exe /R:3", false, "", "", 3},
        {"setup.exe /R:abc", false, "", "", 0},
        {"setup.exe /R:258", false, "", "", 2},
        {"setup.exe /R:-1", false, "", "", -1},
        {"setup.exe /R:+7", false, "", "", 7},
        {"setup.exe /R:12x4", false, "", "", 12},
        {"setup.exe /R:4294967299", false, "", "", 3},
        {"setup.exe /R:2 /R:3", false, "", "", 3},
        {"setup.exe    /Q     /R:2   ", true, "", "", 2},
        {"setup.exe \"\" /Q", false, "", "", 1},
        {"setup.exe /R:2 \"\" /Q /R:3", false, "", "", 2},
        {"setup.exe Q /X /Q", true, "", "", 1},
        {"setup.exe /", false, "", "", 1},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.commandLine);
        Switches switches;
        ReadSwitches(c.commandLine, switches);
        EXPECT_EQ(switches.Quiet, c.quiet);
        EXPECT_STREQ(switches.ProgDirArg.c_str(), c.progDir);
        EXPECT_STREQ(switches.StartMenuArg.c_str(), c.startMenu);
        EXPECT_EQ(switches.TaskMode, c.taskMode);
    }
}

TEST(CommandLine, ParametersSplitAtBlanksAndQuotes) {
    // Quotes group blanks, a quote inside a word stays in it, and "" is an empty parameter.
    const char* line = "prog  \"a b\" c\"d  \"\" e";
    uint32_t at = 0;
    std::vector<std::string> parameters;
    for (int i = 0; i < 5; ++i) parameters.push_back(NextParameter(line, at).c_str());
    EXPECT_EQ(parameters, (std::vector<std::string>{"prog", "a b", "c\"d", "", "e"}));
    // Past the end of the line the result is empty.
    EXPECT_STREQ(NextParameter(line, at).c_str(), "");
}

TEST(CommandLine, TaskModeNumbers) {
    EXPECT_EQ(ParseTaskMode(" \t 5"), 5);
    EXPECT_EQ(ParseTaskMode("-"), 0);
    EXPECT_EQ(ParseTaskMode("127"), 127);
    // The value wraps to a signed byte: 128 becomes -128 and -129 becomes 127, as 258 became 2 in
    // the switch table.
    EXPECT_EQ(ParseTaskMode("128"), -128);
    EXPECT_EQ(ParseTaskMode("-129"), 127);
}

}  // namespace
