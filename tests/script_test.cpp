// The script host with the system's Script Control: the constants that a VBScript or JScript
// sees, line ends, scripts that fail, loop or want to show a box, and the cases where nothing runs.
// The scripts report through marker.txt, written with Scripting.FileSystemObject.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "integration/script.h"
#include "setup/setup_state.h"
#include "test_support.h"
#include "window_driver.h"

namespace {

// The tests pair each language with a file name of the matching extension, and MarkerScript writes
// the open and close lines in that language's syntax.
enum class Language { VBScript, JScript };

// A script that opens the marker file as `out`, runs `body`, and closes the file.
std::vector<std::string> MarkerScript(Language language, const std::vector<std::string>& body,
                                      const std::string& markerPath = "") {
    std::vector<std::string> lines;
    if (language == Language::VBScript) {
        // With no markerPath the path is the script expression qbSetupDir & "marker.txt", so the
        // marker lands where the host's qbSetupDir points. A given markerPath is pasted in as a
        // quoted literal, so the script no longer needs that constant. True lets CreateTextFile
        // overwrite an existing file.
        std::string path = markerPath.empty() ? "qbSetupDir & \"marker.txt\"" : "\"" + markerPath + "\"";
        lines = {"Set fso = CreateObject(\"Scripting.FileSystemObject\")",
                 "Set out = fso.CreateTextFile(" + path + ", True)"};
    } else {
        // JScript always takes the path from qbSetupDir and ignores markerPath, so only VBScript
        // scripts can name an explicit marker path.
        lines = {"var fso = new ActiveXObject(\"Scripting.FileSystemObject\")",
                 "var out = fso.CreateTextFile(qbSetupDir + \"marker.txt\", true)"};
    }
    lines.insert(lines.end(), body.begin(), body.end());
    // The closing line flushes what the body wrote, so Marker() can read the full text once the
    // run returns.
    lines.push_back(language == Language::VBScript ? "out.Close" : "out.Close()");
    return lines;
}

// Separators go between lines, never after the last one. For example, {"a","b"} with "\n" gives
// "a\nb", and an empty vector gives "".
std::string Joined(const std::vector<std::string>& lines, const std::string& lineEnd = "\r\n") {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? lineEnd : "") + lines[i];
    return text;
}

// Copying by size rather than by c_str alone keeps any zero bytes inside the text.
std::string StdText(const Str& text) { return std::string(text.c_str(), text.size()); }

// Each test gets its own COM initialisation, scratch folder, setup state and script host, so a
// test that leaves a looping or failed script cannot affect the next test.
class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitialize(nullptr);
        // qbSetupDir follows this path, so a marker written through qbSetupDir ends up at
        // Workspace("marker.txt").
        state.paths.SetupTmpDir = scratch.text().c_str();
        // "\n" and "\t" inside the paths would turn into control characters in a JScript string
        // whose backslashes were not doubled; \x80 is the euro sign of the ANSI code page.
        state.paths.InstallDir = "C:\\Program Files\\new\\tools\\";
        state.paths.DataDir = "C:\\users\\Public\\Demo \x80\\";
        state.config.GUID = "{6C1E2B9A-4F3D-4E1B-9A57-2D8C0F1E7B34}";
        // A fatal assertion in SetUp stops the test before its body runs, so no test goes on
        // without a host.
        CreateScriptHost(host);
        ASSERT_NE(host.thread, nullptr) << "no Script Control";
    }
    void TearDown() override {
        ReleaseScriptHost(host);
        CoUninitialize();
    }

    fs::path Workspace(const std::string& name) const { return scratch.path() / name; }

    // Removing the marker first means a marker left by an earlier run cannot satisfy the next
    // check. The script is written into the scratch folder and handed over by its bare file name.
    // The return value tells whether the host took the script, not whether the script succeeded.
    bool Run(const std::string& fileName, const std::string& text) {
        fs::remove(Workspace("marker.txt"));
        WriteText(Workspace(fileName), text);
        state.config.ScriptFile = fileName.c_str();
        return RunScriptFile(host, state);
    }

    // The "<no marker>" text lets a missing file be told apart from an empty one.
    std::string Marker() const {
        fs::path marker = Workspace("marker.txt");
        return fs::exists(marker) ? ReadText(marker) : "<no marker>";
    }

    // Runs a fresh script after a failure or a time-out to show the host still accepts work.
    // WriteLine ends each line with CR LF, hence "next\r\n".
    void ExpectHostStillRuns() {
        EXPECT_TRUE(Run("next.vbs", Joined(MarkerScript(Language::VBScript, {"out.WriteLine \"next\""}))));
        EXPECT_EQ(Marker(), "next\r\n");
    }

    ScratchDir scratch;
    SetupState state;
    ScriptHost host;
};

// Each script writes the constants in the order of names, one per line, and the expected text
// repeats that order. An empty start menu path gives an empty line. The mixed-case extensions show
// the language is chosen regardless of letter case.
TEST_F(ScriptTest, ScriptSeesTheInstallationInItsConstants) {
    const std::vector<std::string> names = {"qbProgDir", "qbDataDir", "qbSetupDir", "qbStartMenuDir", "qbGUID"};
    struct Case {
        const char* fileName;
        Language language;
        const char* startMenuPath;
    } cases[] = {
        {"setup.vbs", Language::VBScript, ""},
        {"Setup.VBS", Language::VBScript, "C:\\users\\Public\\Start Menu\\Programs\\new Demo\\"},
        {"setup.js", Language::JScript, ""},
        {"SETUP.Js", Language::JScript, "C:\\users\\Public\\Start Menu\\Programs\\new Demo\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        state.paths.StartMenuPath = c.startMenuPath;
        std::vector<std::string> body;
        for (const std::string& name : names)
            body.push_back(c.language == Language::VBScript ? "out.WriteLine " + name : "out.WriteLine(" + name + ")");
        EXPECT_TRUE(Run(c.fileName, Joined(MarkerScript(c.language, body))));
        EXPECT_EQ(Marker(), StdText(state.paths.InstallDir) + "\r\n" + StdText(state.paths.DataDir) + "\r\n" +
                                StdText(state.paths.SetupTmpDir) + "\r\n" + c.startMenuPath + "\r\n" +
                                StdText(state.config.GUID) + "\r\n");
        // The workspace, script included, must be removable at the end of the run.
        EXPECT_TRUE(DeleteFileA(Workspace(c.fileName).string().c_str()));
    }
}

TEST_F(ScriptTest, EveryLineEndRuns) {
    // A statement continued on the next line breaks when one line end is taken for two.
    const std::vector<std::string> vbs = {"' writes the marker", "out.WriteLine \"line \" & _", "  \"ends\""};
    const std::vector<std::string> js = {"// writes the marker", "out.WriteLine(\"line \" +", "  \"ends\")"};
    struct Case {
        const char* name;
        std::string lineEnd;
    } lineEnds[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"zero byte", std::string(1, '\0')}};
    for (const Case& c : lineEnds) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Run("lines.vbs", Joined(MarkerScript(Language::VBScript, vbs), c.lineEnd)));
        EXPECT_EQ(Marker(), "line ends\r\n") << "VBScript";
        EXPECT_TRUE(Run("lines.js", Joined(MarkerScript(Language::JScript, js), c.lineEnd)));
        EXPECT_EQ(Marker(), "line ends\r\n") << "JScript";
    }
}

// Run still returns true for scripts that fail to parse or throw, since the host only reports that
// it ran them. ExpectHostStillRuns then checks that the error did not break the host.
TEST_F(ScriptTest, FailingScriptReturnsAndTheHostRunsTheNext) {
    struct Case {
        const char* fileName;
        const char* text;
    } cases[] = {
        {"syntax.vbs", "x = 1 +"},
        {"runtime.vbs", "x = 1 / 0"},
        {"syntax.js", "var = ;"},
        {"runtime.js", "throw new Error(\"stop\");"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_TRUE(Run(c.fileName, c.text));
        ExpectHostStillRuns();
    }
}

TEST_F(ScriptTest, SilentRunRefusesTheScriptABox) {
    state.switches.Quiet = true;
    host.timeoutMs = 5000;
    // On Error Resume Next turns a refused MsgBox into a nonzero Err.Number instead of stopping
    // the script, so refused records the outcome and the marker reports it.
    std::vector<std::string> script = {"On Error Resume Next", "MsgBox \"Continue?\"", "refused = Err.Number <> 0",
                                       "On Error GoTo 0"};
    for (const std::string& line :
         MarkerScript(Language::VBScript, {"If refused Then out.WriteLine \"refused\" Else out.WriteLine \"shown\""}))
        script.push_back(line);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Run("box.vbs", Joined(script)));
    // Finishing under the time-out shows the box was refused at once rather than left waiting
    // until the host gave up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(host.timeoutMs));
    EXPECT_EQ(Marker(), "refused\r\n");
}

TEST_F(ScriptTest, InteractiveScriptAsksTheUserOverTheWizard) {
    HWND wizard = CreateWindowA("STATIC", "Wizard", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    // Without a desktop the owner window cannot be created, and the test is skipped instead of
    // failed.
    if (!wizard) GTEST_SKIP() << "no display";
    SetForegroundWindow(wizard);
    host.timeoutMs = 5000;
    MessageBoxSeen box;
    // Stands in for the user: it waits up to 10 s for the box and answers Yes. If no box appears,
    // the thread just returns, and the checks after join fail.
    std::thread user([&box] {
        if (WaitForMessageBox(box, 10000)) Answer(box, IDYES);
    });
    std::vector<std::string> script = {"answer = MsgBox(\"Continue?\", vbYesNo, \"Demo\")"};
    for (const std::string& line : MarkerScript(Language::VBScript, {"out.WriteLine answer"}))
        script.push_back(line);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Run("ask.vbs", Joined(script)));
    auto elapsed = std::chrono::steady_clock::now() - start;
    user.join();
    DestroyWindow(wizard);
    EXPECT_EQ(box.text, "Continue?");
    // Answered while the Install step still waited, not after it gave up on the script.
    EXPECT_LT(elapsed, std::chrono::milliseconds(host.timeoutMs));
    // MsgBox returns the button pressed, and Yes is 6, so the script writes "6".
    EXPECT_EQ(Marker(), "6\r\n");
}

// An empty file is still handed over, in both languages.
TEST_F(ScriptTest, EmptyScriptIsHandedOver) {
    EXPECT_TRUE(Run("empty.vbs", ""));
    EXPECT_TRUE(Run("empty.js", ""));
}

TEST_F(ScriptTest, NothingRunsWithoutAScriptOfAKnownKind) {
    // The marker path is written out so the script would leave a marker without relying on
    // qbSetupDir, should it ever run.
    std::string script = Joined(MarkerScript(Language::VBScript, {"out.WriteLine \"ran\""},
                                             Workspace("marker.txt").string()));
    struct Case {
        const char* fileName;
        // written false means no file exists under that name. The written cases exist, but their
        // last path component does not end in .vbs or .js.
        bool written;
    } cases[] = {
        {"", false},
        {"missing.vbs", false},
        {"setup.txt", true},
        {"setup", true},
        {"setup.vbs.txt", true},
        {"scripts.vbs\\setup", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        fs::remove(Workspace("marker.txt"));
        if (c.written) WriteText(Workspace(c.fileName), script);
        state.config.ScriptFile = c.fileName;
        EXPECT_FALSE(RunScriptFile(host, state));
        EXPECT_EQ(Marker(), "<no marker>");
    }
}

TEST_F(ScriptTest, NoScriptControlRunsNothing) {
    // Releasing the host before Run leaves no Script Control. TearDown releases it a second time,
    // so ReleaseScriptHost has to tolerate a host already released.
    ReleaseScriptHost(host);
    EXPECT_FALSE(Run("setup.vbs", Joined(MarkerScript(Language::VBScript, {"out.WriteLine \"ran\""}))));
    EXPECT_EQ(Marker(), "<no marker>");
}

// Last in this file: where the Script Control ignores its time-out (Wine), each loop keeps a
// thread busy until the process ends.
TEST_F(ScriptTest, LoopingScriptEndsAtTheTimeOut) {
    struct Case {
        const char* fileName;
        const char* text;
        uint32_t timeoutMs;
    } cases[] = {
        // Two time-outs, short ones, so that the host is seen to keep the one it is given.
        {"loop.vbs", "Do : Loop", 2500},
        {"loop.js", "while (true) {}", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        host.timeoutMs = c.timeoutMs;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(Run(c.fileName, c.text));
        auto elapsed = std::chrono::steady_clock::now() - start;
        // The lower bound allows 100 ms of timer slack, and the upper bound allows 5 s for
        // stopping the script. For loop.js that means 900 to 6000 ms.
        EXPECT_GE(elapsed, std::chrono::milliseconds(c.timeoutMs - 100));
        EXPECT_LE(elapsed, std::chrono::milliseconds(c.timeoutMs + 5000));
        ExpectHostStillRuns();
    }
}

}  // namespace
