// The file copy with version comparison: the version facts of files that are given version
// information of known content here, the comparison window as a user sees and answers it, and the
// copy with its retry for administrators and for users who have to log on.
// The windows belong to the test thread; a second thread plays the user.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "test_support.h"
#include "texts/text_table.h"
#include "window_driver.h"
#include "windows_support.h"
#include "integration/file_copy.h"
#include "wizard/version_check.h"
#include "wizard/wizard_ui.h"

namespace {

// ---- Files with version information ----------------------------------------------------------

// One node of a version resource: a key, a text or binary value, and the nodes below it.
struct VersionNode {
    // The key is widened byte by byte, which is enough for the ASCII keys used in this file.
    explicit VersionNode(const std::string& name) : key(name.begin(), name.end()) {}
    std::wstring key;
    std::vector<uint8_t> value;
    uint16_t valueLength = 0;  // characters of a text value, bytes of a binary one
    // Becomes the node's type word: 1 for a text value, 0 for a binary one.
    bool isText = true;
    std::vector<VersionNode> children;
};

// Pads with zero bytes up to the next multiple of 4. For example, a size of 38 becomes 40, and 40
// stays 40.
void AlignTo4(std::vector<uint8_t>& bytes) { bytes.resize((bytes.size() + 3) & ~(size_t)3); }

// Lays a node out in the version resource format. First come three 16-bit little-endian words
// (total length, value length, type), then the key in UTF-16 with its terminating zero, padding to
// 4, the value, and each child padded to 4. For example, the root key "VS_VERSION_INFO" takes 16 ×
// 2 = 32 bytes, so 6 + 32 = 38 is padded to 40 before the 52-byte fixed part.
std::vector<uint8_t> Serialize(const VersionNode& node) {
    // The six header bytes are reserved as zeros and filled in at the end, once the node's full
    // size is known.
    std::vector<uint8_t> bytes(6, 0);
    auto putWord = [&bytes](size_t at, size_t value) {
        bytes[at] = (uint8_t)value;
        bytes[at + 1] = (uint8_t)(value >> 8);
    };
    // Appending L'\0' to the key makes the terminator part of the loop; each character is written
    // low byte first.
    for (wchar_t c : node.key + L'\0') {
        bytes.push_back((uint8_t)c);
        bytes.push_back((uint8_t)(c >> 8));
    }
    AlignTo4(bytes);
    bytes.insert(bytes.end(), node.value.begin(), node.value.end());
    // Padding goes before each child and not after the last one, so a node's total length ends at
    // its last byte.
    for (const VersionNode& child : node.children) {
        AlignTo4(bytes);
        std::vector<uint8_t> inner = Serialize(child);
        bytes.insert(bytes.end(), inner.begin(), inner.end());
    }
    // putWord keeps only the low 16 bits, so each node must stay under 65536 bytes. The tables
    // built here are far smaller.
    putWord(0, bytes.size());
    putWord(2, node.valueLength);
    putWord(4, node.isText ? 1 : 0);
    return bytes;
}

VersionNode TextEntry(const std::string& key, const std::string& text) {
    VersionNode node(key);
    for (char c : text + '\0') {
        node.value.push_back((uint8_t)c);
        node.value.push_back(0);
    }
    node.valueLength = (uint16_t)(text.size() + 1);
    return node;
}

struct StringTableBlock {
    std::string key;  // language id and code page in hexadecimal, 040904B0
    std::string fileVersion, description;  // empty: the entry is left out
};
struct VersionBlock {
    std::vector<std::pair<uint16_t, uint16_t>> translations;  // language id, code page; none: no table
    std::vector<StringTableBlock> stringTables;
};

// Builds VS_VERSION_INFO with a fixed part, then StringFileInfo with one table per entry, then
// VarFileInfo with its Translation pairs. Each of the two optional parts is left out when its list
// is empty, so a test can drop the translation table entirely.
std::vector<uint8_t> VersionResource(const VersionBlock& block) {
    VersionNode root("VS_VERSION_INFO");
    VS_FIXEDFILEINFO fixed = {};
    // Only the signature and structure version are set. All fixed version numbers stay zero, so
    // the only versions a file carries are the ones in the string tables.
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    root.value.assign((const uint8_t*)&fixed, (const uint8_t*)&fixed + sizeof fixed);
    // For the binary fixed part, valueLength counts bytes: sizeof(VS_FIXEDFILEINFO), which is 52.
    root.valueLength = sizeof fixed;
    root.isText = false;
    if (!block.stringTables.empty()) {
        VersionNode strings("StringFileInfo");
        for (const StringTableBlock& table : block.stringTables) {
            VersionNode node(table.key);
            if (!table.fileVersion.empty()) node.children.push_back(TextEntry("FileVersion", table.fileVersion));
            if (!table.description.empty()) node.children.push_back(TextEntry("FileDescription", table.description));
            strings.children.push_back(node);
        }
        root.children.push_back(strings);
    }
    if (!block.translations.empty()) {
        VersionNode translation("Translation");
        // Each pair becomes two little-endian words, so valueLength grows by 4 bytes per
        // translation.
        for (auto [language, codePage] : block.translations)
            for (uint16_t word : {language, codePage}) {
                translation.value.push_back((uint8_t)word);
                translation.value.push_back((uint8_t)(word >> 8));
            }
        translation.valueLength = (uint16_t)translation.value.size();
        translation.isText = false;
        VersionNode variables("VarFileInfo");
        variables.children.push_back(translation);
        root.children.push_back(variables);
    }
    return Serialize(root);
}

// A copy of this test program whose only resource is the given version information.
void WriteVersionedFile(const fs::path& path, const VersionBlock& block) {
    // The running test executable serves as a valid program image to carry the resource.
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    ASSERT_TRUE(CopyFileA(self, path.string().c_str(), FALSE));
    std::vector<uint8_t> resource = VersionResource(block);
    // TRUE deletes every existing resource in the copy, so the only resource left is the version
    // information written below.
    HANDLE update = BeginUpdateResourceA(path.string().c_str(), TRUE);
    ASSERT_TRUE(update);
    // Type 16 is RT_VERSION and id 1 is the usual id of a version resource.
    ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                                resource.data(), (DWORD)resource.size()));
    ASSERT_TRUE(EndUpdateResourceA(update, FALSE));
}

// Gives the file the local creation time 2015-02-02 21:42. Wine takes a file's creation time from
// its last write, so that is set to the same time.
void SetCreationTime(const fs::path& path) {
    SYSTEMTIME time = {};
    time.wYear = 2015, time.wMonth = 2, time.wDay = 2, time.wHour = 21, time.wMinute = 42;
    FILETIME local, utc;
    ASSERT_TRUE(SystemTimeToFileTime(&time, &local));
    // SetFileTime takes UTC, so the local time is converted first; the file then shows the
    // intended local time in any time zone.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    HANDLE file = CreateFileA(path.string().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Creation and last write get the same time, and the last access time is left unchanged.
    EXPECT_TRUE(SetFileTime(file, &utc, nullptr, &utc));
    CloseHandle(file);
}

// The system's name of a language: Windows names the country too (english),
// Wine only the language ("English").
std::string LanguageName(WORD languageId) {
    // VerLanguageNameA is looked up at run time. If it is not found, the zeroed buffer gives an
    // empty name.
    HMODULE library = LoadLibraryA("version.dll");
    auto languageName = (decltype(&VerLanguageNameA))(void*)GetProcAddress(library, "VerLanguageNameA");
    char name[128] = {};
    if (languageName) languageName(languageId, name, sizeof name);
    FreeLibrary(library);
    return name;
}

// A well-formed block: one English translation whose matching table holds both a version and a
// description.
const VersionBlock kWidgetLibrary = {{{0x0409, 0x04B0}}, {{"040904B0", "3.1.0.7", "Widget Library"}}};

// ---- Playing the user on a second thread ---------------------------------------------------------

DWORD gTestThread = 0;
// Set by RunWithUser once the call under test returns; DismissUntilDone polls it to know when to
// stop.
std::atomic<bool> gCallDone{false};

// Ends the event loops of the call under test, so that a user who waits in vain does not leave
// the test hanging.
void GiveUp() { PostThreadMessageA(gTestThread, WM_QUIT, 0, 0); }

struct ThreadWindows {
    std::vector<HWND> found;
};
// Only visible windows are collected. Returning TRUE lets the enumeration go on over all top-level
// windows of the thread.
BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
    if (IsWindowVisible(window)) ((ThreadWindows*)context)->found.push_back(window);
    return TRUE;
}

// Control ids of the comparison window, as the layout test lists them. kOldVersion and kNewVersion
// each start a group of three value fields: version, language and description.
enum { kFrameOld = 44, kOldVersion = 48, kQuestion = 51, kNewVersion = 56, kYes = 59, kNo = 60 };

// Until the call under test returns: every window that it opens is taken as unexpected, its
// caption recorded, and sent away (message boxes answered, the comparison declined, others closed).
std::vector<std::string> DismissUntilDone(HWND expected = nullptr) {
    std::vector<std::string> captions;
    std::set<HWND> dismissed;
    // Polls every 20 ms, so windows are found shortly after they appear, until the call under test
    // has returned.
    while (!gCallDone) {
        ThreadWindows windows;
        EnumThreadWindows(gTestThread, CollectVisible, (LPARAM)&windows);
        for (HWND window : windows.found) {
            // The expected window is skipped, and every other window is handled only once, so a
            // window that is slow to close is not recorded twice.
            if (window == expected || !dismissed.insert(window).second) continue;
            captions.push_back(TextOf(window));
            char className[32] = {};
            GetClassNameA(window, className, sizeof className);
            // Message boxes have the system dialog class "#32770". Posting IDOK answers one as if
            // its OK button had been pressed.
            if (!strcmp(className, "#32770"))
                PostMessageA(window, WM_COMMAND, IDOK, (LPARAM)GetDlgItem(window, IDOK));
            else if (GetDlgItem(window, kNo))
                Click(window, kNo);
            else
                Close(window);
        }
        Sleep(20);
    }
    return captions;
}

// Runs `call` on the test thread, which pumps the windows it opens, while `user` acts on another.
bool RunWithUser(const std::function<bool()>& call, const std::function<void()>& user) {
    // Stored so the user thread can enumerate this thread's windows and post WM_QUIT to it.
    gTestThread = GetCurrentThreadId();
    gCallDone = false;
    // The user thread starts before the call, so it can already be waiting when the first window
    // opens.
    std::thread player(user);
    // The call runs on this thread because its windows belong to this thread, and only this
    // thread's message loops pump them.
    bool result = call();
    // The flag is set before the join, so a user thread still polling in DismissUntilDone leaves
    // its loop and the join can end.
    gCallDone = true;
    player.join();
    // Whatever is left (a WM_QUIT of a user who gave up, paints) goes now. A paint stays queued
    // until it is handled, so each message is dispatched, not just taken.
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    return result;
}

RECT ClientRectOf(HWND control, HWND dialog) {
    RECT rect;
    GetWindowRect(control, &rect);
    // Two points are mapped at once, turning the control's screen rectangle into the dialog's
    // client coordinates used by the layout table.
    MapWindowPoints(nullptr, dialog, (POINT*)&rect, 2);
    return rect;
}

std::vector<std::string> ValueFields(HWND window) {
    std::vector<std::string> values;
    // The three fields of the current file come first, then the three of the new file, in the
    // order version, language, description.
    const int ids[] = {kOldVersion, kOldVersion + 1, kOldVersion + 2, kNewVersion, kNewVersion + 1, kNewVersion + 2};
    for (int id : ids)
        values.push_back(ControlText(window, id));
    return values;
}

// ---- Fixture ------------------------------------------------------------------------------------

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets fresh state holding a text table and a wizard UI bound to that state.
        TextTableCreate(state.run.texts, "Widget", "1.0");
        state.run.ui = &MakeWizardUi(wizard, state);
    }
    // QB_SEAM_ADMIN is cleared so a value set by one test does not carry over into the next.
    void TearDown() override { SetEnvironmentVariableA("QB_SEAM_ADMIN", nullptr); }

    fs::path At(const std::string& name) const { return scratch.path() / name; }
    static Str S(const fs::path& path) { return Str(path.string().c_str()); }
    bool CopyChecked(const fs::path& source, const fs::path& target) {
        return CopyWithVersionCheck(state, S(source), S(target));
    }
    bool CopyRetrying(const fs::path& source, const fs::path& target) {
        return CopyFileWithRetry(state, S(source), S(target));
    }

    SetupState state;
    WizardUi wizard;
    ScratchDir scratch;
};

// The caption the comparison window has for the source new_widget.dll; its leading space and
// double space belong to it.
const char kNewCaption[] = " Copy File  'new_widget.dll'";
const char kLoginCaption[] = " Login as administrator";

// ---- Version facts ------------------------------------------------------------------------------

TEST(FileVersionFacts, ReadsTheStringTableOfTheFirstTranslation) {
    // The names are taken from the system, so the expectations match whatever the platform calls
    // each language.
    std::string english = LanguageName(0x0409), german = LanguageName(0x0407), spanish = LanguageName(0x0C0A);
    struct Case {
        const char* name;
        VersionBlock block;
        std::string version, description, language;
    } cases[] = {
        {"version, description and language", kWidgetLibrary, "3.1.0.7", "Widget Library", english},
        {"code page 65001 is looked up as FDE9",
         {{{0x0409, 65001}}, {{"040904B0", "1.0", "Wrong Table"}, {"0409FDE9", "2.0", "Unicode Widget"}}},
         "2.0", "Unicode Widget", english},
        {"description without a version", {{{0x0409, 0x04B0}}, {{"040904B0", "", "Widget Library"}}},
         "", "Widget Library", english},
        {"strings only under another translation's key", {{{0x0407, 0x04E4}}, {{"040904B0", "3.1.0.7", "Widget Library"}}},
         "", "", german},
        {"the first of two translations counts",
         {{{0x0407, 0x04E4}, {0x0409, 0x04B0}}, {{"040904B0", "1.0", "Widget"}, {"040704E4", "2.0", "Baustein"}}},
         "2.0", "Baustein", german},
        {"language id written with four digits", {{{0x0C0A, 0x04E4}}, {{"0C0A04E4", "4.0", "Pieza"}}},
         "4.0", "Pieza", spanish},
        {"no translation table", {{}, {{"040904B0", "3.1.0.7", "Widget Library"}}}, "", "", ""},
    };
    ScratchDir scratch;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::path file = scratch.path() / "versioned.dll";
        WriteVersionedFile(file, test.block);
        // The fields are seeded with "stale" to show that every one is overwritten, including with
        // an empty value.
        FileVersionFacts facts{"stale", "stale", "stale"};
        EXPECT_TRUE(GetFileVersionFacts(Str(file.string().c_str()), facts));
        EXPECT_EQ(facts.version.c_str(), test.version);
        EXPECT_EQ(facts.description.c_str(), test.description);
        EXPECT_EQ(facts.language.c_str(), test.language);
    }
}

// A text file, an empty file and a missing path must all return false and clear every field.
TEST(FileVersionFacts, NothingFromFilesWithoutVersionInformation) {
    ScratchDir scratch;
    WriteText(scratch.path() / "readme.txt", "no version information in here\r\n");
    WriteText(scratch.path() / "empty.dll", "");
    for (const char* name : {"readme.txt", "empty.dll", "missing.dll"}) {
        SCOPED_TRACE(name);
        FileVersionFacts facts{"stale", "stale", "stale"};
        EXPECT_FALSE(GetFileVersionFacts(Str((scratch.path() / name).string().c_str()), facts));
        EXPECT_TRUE(facts.version.empty() && facts.description.empty() && facts.language.empty());
    }
}

// ---- Copy with version comparison ---------------------------------------------------------------

TEST_F(VersionCheck, MissingTargetIsCopiedWithoutAsking) {
    WriteText(At("new_widget.dll"), "new contents");
    fs::create_directories(At("system"));
    struct Case {
        const char* name;
        fs::path target;
        bool copied;
    } cases[] = {
        {"target folder exists", At("system") / "widget.dll", true},
        {"copy fails: no target folder", At("nowhere") / "widget.dll", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::vector<std::string> unexpected;
        // With no expected window given, DismissUntilDone records every window it sees, so an
        // empty list shows the missing target was copied without any question.
        bool result = RunWithUser([&] { return CopyChecked(At("new_widget.dll"), test.target); },
                                  [&] { unexpected = DismissUntilDone(); });
        // The result says whether the file was written: a failed copy is no success.
        EXPECT_EQ(result, test.copied);
        EXPECT_EQ(unexpected, std::vector<std::string>());
        EXPECT_EQ(fs::exists(test.target) ? ReadText(test.target) : "", test.copied ? "new contents" : "");
    }
}

// The user thread reads caption, style, geometry, control classes, texts and the question's font
// while the window is open. The test thread checks them after the call returns.
TEST_F(VersionCheck, WindowLayout) {
    WriteVersionedFile(At("new_widget.dll"), kWidgetLibrary);
    WriteText(At("widget.dll"), "current contents");
    struct Seen {
        std::string caption;
        DWORD style = 0;
        RECT frame = {}, client = {};
        std::map<int, std::string> classes, texts;
        std::map<int, DWORD> styles;
        std::map<int, RECT> rects;
        LOGFONTA questionFont = {};
        bool openAfterClose = false;
    } seen;
    bool result = RunWithUser([&] { return CopyChecked(At("new_widget.dll"), At("widget.dll")); },
                              [&] {
                                  HWND window = WaitForWindow(kNewCaption);
                                  if (!window) return GiveUp();
                                  seen.caption = TextOf(window);
                                  seen.style = (DWORD)GetWindowLongA(window, GWL_STYLE);
                                  GetWindowRect(window, &seen.frame);
                                  GetClientRect(window, &seen.client);
                                  // The ids from 44 to 60 cover every control of the window.
                                  for (int id = kFrameOld; id <= kNo; ++id) {
                                      HWND control = GetDlgItem(window, id);
                                      char className[32] = {};
                                      GetClassNameA(control, className, sizeof className);
                                      seen.classes[id] = className;
                                      seen.texts[id] = ControlText(window, id);
                                      seen.styles[id] = (DWORD)GetWindowLongA(control, GWL_STYLE);
                                      seen.rects[id] = ClientRectOf(control, window);
                                  }
                                  HFONT font = (HFONT)SendMessageA(GetDlgItem(window, kQuestion), WM_GETFONT, 0, 0);
                                  GetObjectA(font, sizeof seen.questionFont, &seen.questionFont);
                                  // Without a close box the window ends only through its buttons.
                                  Close(window);
                                  // The pause gives the close message time to act, so the
                                  // visibility read below shows whether the window really stayed
                                  // open.
                                  Sleep(300);
                                  seen.openAfterClose = IsWindowVisible(window);
                                  // Answering No then ends the call, and the result must be false.
                                  Click(window, kNo);
                              });
    EXPECT_FALSE(result);
    ASSERT_EQ(seen.caption, kNewCaption);
    EXPECT_TRUE(seen.openAfterClose);
    EXPECT_EQ(seen.style & WS_CAPTION, (DWORD)WS_CAPTION);
    EXPECT_EQ(seen.style & (WS_SYSMENU | WS_THICKFRAME), 0u);
    // A client area of 340 × 236 leaves a margin of 10 beyond the frames' right edge (10 + 320 =
    // 330) and beyond the buttons' bottom (210 + 20 = 230).
    EXPECT_EQ(seen.client.right, 340);
    EXPECT_EQ(seen.client.bottom, 236);
    // Nothing is active in the test thread, so the window takes its fixed place.
    EXPECT_EQ(seen.frame.left, 201);
    EXPECT_EQ(seen.frame.top, 130);

    // The order of these kinds must match typeOfKind below, which is indexed by them.
    enum Kind { Frame, Label, Value, Question, Button };
    struct Control {
        int id;
        Kind kind;
        int x, y, width, height;
        const char* text;  // nullptr for the value fields
    } layout[] = {
        {44, Frame, 10, 5, 320, 85, "Current File Version"},
        {45, Label, 20, 25, 80, 15, "Version:"},
        {46, Label, 20, 45, 80, 15, "Language:"},
        {47, Label, 20, 65, 80, 15, "Description:"},
        {48, Value, 105, 25, 215, 15, nullptr},
        {49, Value, 105, 45, 215, 15, nullptr},
        {50, Value, 105, 65, 215, 15, nullptr},
        {51, Question, 10, 100, 320, 15, "Replace the current file with this file version?"},
        {52, Frame, 10, 120, 320, 85, "New File Version"},
        {53, Label, 20, 140, 80, 15, "Version:"},
        {54, Label, 20, 160, 80, 15, "Language:"},
        {55, Label, 20, 180, 80, 15, "Description:"},
        {56, Value, 105, 140, 215, 15, nullptr},
        {57, Value, 105, 160, 215, 15, nullptr},
        {58, Value, 105, 180, 215, 15, nullptr},
        {59, Button, 100, 210, 60, 20, "Yes"},
        {60, Button, 180, 210, 60, 20, "No"},
    };
    for (const Control& control : layout) {
        SCOPED_TRACE("control " + std::to_string(control.id));
        // Group boxes have the Button class, so frames are checked together with the buttons.
        bool isButton = control.kind == Frame || control.kind == Button;
        EXPECT_EQ(seen.classes[control.id], isButton ? "Button" : "Static");
        // The type mask keeps only the type bits of the style, so other flags in it do not affect
        // the comparison.
        DWORD kind = seen.styles[control.id] & (isButton ? BS_TYPEMASK : SS_TYPEMASK);
        const DWORD typeOfKind[] = {BS_GROUPBOX, SS_RIGHT, SS_LEFT, SS_LEFT, BS_PUSHBUTTON};
        // The button that Enter presses is drawn as the default one.
        if (kind == BS_DEFPUSHBUTTON && control.kind == Button) kind = BS_PUSHBUTTON;
        EXPECT_EQ(kind, typeOfKind[control.kind]);
        if (control.text) {
            EXPECT_EQ(seen.texts[control.id], control.text);
        }
        RECT rect = seen.rects[control.id];
        EXPECT_EQ(rect.left, control.x);
        EXPECT_EQ(rect.top, control.y);
        EXPECT_EQ(rect.right - rect.left, control.width);
        EXPECT_EQ(rect.bottom - rect.top, control.height);
    }
    HDC screen = GetDC(nullptr);
    // An 8-point height in pixels for the screen's vertical resolution, negative because it gives
    // the character height. For example, at 96 dpi MulDiv(8, 96, 72) = 11, so the value is -11.
    int eightPoints = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_STREQ(seen.questionFont.lfFaceName, "Arial");
    EXPECT_EQ(seen.questionFont.lfWeight, FW_BOLD);
    EXPECT_EQ(seen.questionFont.lfHeight, eightPoints);
    // Inspecting the window and answering No must leave the target untouched.
    EXPECT_EQ(ReadText(At("widget.dll")), "current contents");
}

// Where the version string is missing, the version field shows the file's creation time; a missing
// language or description shows the not-available text instead. Both files get the same fixed
// creation time, so the shown time is known in advance.
TEST_F(VersionCheck, ShowsTheFactsOfBothFiles) {
    struct Case {
        const char* name;
        const VersionBlock* current;  // nullptr: a file without version information
        const VersionBlock* offered;
        std::vector<std::string> values;  // 48 to 50, then 56 to 58
    };
    std::string english = LanguageName(0x0409), german = LanguageName(0x0407);
    const VersionBlock versionOnly = {{{0x0409, 0x04B0}}, {{"040904B0", "1.2.3.4", ""}}};
    const VersionBlock descriptionOnly = {{{0x0407, 0x04E4}}, {{"040704E4", "", "Neuer Baustein"}}};
    const Case cases[] = {
        {"each missing string stands alone", &versionOnly, &descriptionOnly,
         {"1.2.3.4", english, "--- not available ---", "2015-02-02  21:42", german,
          "Neuer Baustein"}},
        {"current file without version information", nullptr, &kWidgetLibrary,
         {"2015-02-02  21:42", "--- not available ---", "--- not available ---", "3.1.0.7", english,
          "Widget Library"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // One loop writes both the current and the offered file. A null block gives a file
        // containing only plain text.
        for (auto [path, block] : {std::pair{At("widget.dll"), test.current}, std::pair{At("new_widget.dll"), test.offered}}) {
            if (block)
                WriteVersionedFile(path, *block);
            else
                WriteText(path, "no version information");
            SetCreationTime(path);
        }
        std::vector<std::string> values;
        RunWithUser([&] { return CopyChecked(At("new_widget.dll"), At("widget.dll")); },
                    [&] {
                        HWND window = WaitForWindow(kNewCaption);
                        if (!window) return GiveUp();
                        values = ValueFields(window);
                        Click(window, kNo);
                    });
        EXPECT_EQ(values, test.values);
    }
}

// In each case the user answers the comparison window with one button. The result and the target's
// contents must follow that answer, and no further window may appear.
TEST_F(VersionCheck, AnswerDecidesTheCopy) {
    struct Case {
        const char* name;
        int button;
        bool sourceExists;
        bool result;
        const char* targetAfter;
    } cases[] = {
        {"Yes replaces the current file", kYes, true, true, "new contents"},
        {"No keeps the current file", kNo, true, false, "current contents"},
        {"Yes, but the copy fails", kYes, false, false, "current contents"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The source is removed first, so a source written by an earlier case does not remain when
        // this case has none.
        fs::remove(At("new_widget.dll"));
        if (test.sourceExists) WriteText(At("new_widget.dll"), "new contents");
        WriteText(At("widget.dll"), "current contents");
        std::vector<std::string> unexpected;
        bool result = RunWithUser([&] { return CopyChecked(At("new_widget.dll"), At("widget.dll")); },
                                  [&] {
                                      HWND window = WaitForWindow(kNewCaption);
                                      if (!window) return GiveUp();
                                      Click(window, test.button);
                                      // The comparison window is passed as expected, so it is not
                                      // recorded while it closes; any other window that appears
                                      // counts as unexpected.
                                      unexpected = DismissUntilDone(window);
                                  });
        EXPECT_EQ(result, test.result);
        EXPECT_EQ(unexpected, std::vector<std::string>());
        EXPECT_EQ(ReadText(At("widget.dll")), test.targetAfter);
    }
}

// Checks that the comparison window is modal over the active window: that window is disabled while
// the comparison is open, enabled again afterwards, and the comparison is centred on it.
TEST_F(VersionCheck, ModalOverTheActiveWindow) {
    WriteText(At("new_widget.dll"), "new contents");
    WriteText(At("widget.dll"), "current contents");
    HWND wizard = CreateWindowExA(0, "STATIC", "Wizard", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 600, 450, nullptr,
                                  nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(wizard);
    SetForegroundWindow(wizard);
    SetActiveWindow(wizard);
    ASSERT_EQ(GetActiveWindow(), wizard);
    RECT dialog = {};
    bool wizardEnabledMeanwhile = true;
    RunWithUser([&] { return CopyChecked(At("new_widget.dll"), At("widget.dll")); },
                [&] {
                    HWND window = WaitForWindow(kNewCaption);
                    if (!window) return GiveUp();
                    GetWindowRect(window, &dialog);
                    wizardEnabledMeanwhile = IsWindowEnabled(wizard);
                    Click(window, kNo);
                });
    RECT under;
    GetWindowRect(wizard, &under);
    EXPECT_FALSE(wizardEnabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(wizard));
    // Twice each centre is compared (left plus right, top plus bottom), which avoids halving; the
    // tolerance of 1 allows for odd size differences.
    EXPECT_NEAR(dialog.left + dialog.right, under.left + under.right, 1);
    EXPECT_NEAR(dialog.top + dialog.bottom, under.top + under.bottom, 1);
    DestroyWindow(wizard);
}

// ---- Copy with retry ----------------------------------------------------------------------------

TEST_F(VersionCheck, CopyWithoutLoginWhenFirstCopyDecides) {
    WriteText(At("new_widget.dll"), "new contents");
    fs::create_directories(At("system"));
    struct Case {
        const char* name;
        bool administrator;
        fs::path target;
        bool lockTarget;
        bool result;
    } cases[] = {
        {"administrator replaces a file", true, At("system") / "widget.dll", false, true},
        {"administrator, no target folder", true, At("nowhere") / "widget.dll", false, false},
        {"administrator, target held open", true, At("system") / "widget.dll", true, false},
        {"user whose copy succeeds", false, At("system") / "widget.dll", false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Unset stands for an administrator and "never" for an ordinary user, matching the case
        // table.
        SetEnvironmentVariableA("QB_SEAM_ADMIN", test.administrator ? nullptr : "never");
        if (fs::exists(test.target.parent_path())) WriteText(test.target, "current contents");
        // Share mode 0 holds the target open exclusively, so the copy fails, and for an
        // administrator no login window is offered.
        HANDLE lock = test.lockTarget ? CreateFileA(test.target.string().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                    OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE;
        std::vector<std::string> unexpected;
        bool result = RunWithUser([&] { return CopyRetrying(At("new_widget.dll"), test.target); },
                                  [&] { unexpected = DismissUntilDone(); });
        // The lock is closed only after the call, so it lasts through the whole copy.
        if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
        EXPECT_EQ(result, test.result);
        EXPECT_EQ(unexpected, std::vector<std::string>());
        if (test.result) {
            EXPECT_EQ(ReadText(test.target), "new contents");
        }
    }
}

// An ordinary user whose first copy fails is shown the login window, and the copy is tried once
// more after it closes. If that second copy also fails, an error box must appear.
TEST_F(VersionCheck, UserIsOfferedTheLoginAndTheCopyIsTriedAgain) {
    SetEnvironmentVariableA("QB_SEAM_ADMIN", "never");
    WriteText(At("new_widget.dll"), "new contents");
    fs::path target = At("system") / "widget.dll";
    struct Case {
        const char* name;
        bool folderAppearsDuringLogin;
        bool result;
        std::vector<std::string> boxes;  // caption and text of each message box
    } cases[] = {
        {"second copy fails", false, false, {"Error - Copy File", "Copying file(s) failed."}},
        {"second copy succeeds", true, true, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Without the system folder the first copy must fail, and that failure is what brings up
        // the login window.
        fs::remove_all(At("system"));
        bool loginShown = false;
        std::vector<std::string> boxes, unexpected;
        bool result = RunWithUser([&] { return CopyRetrying(At("new_widget.dll"), target); },
                                  [&] {
                                      HWND login = WaitForWindow(kLoginCaption);
                                      if (!login) return GiveUp();
                                      loginShown = true;
                                      // The folder is created while the login window is open, so
                                      // only the attempt made after it closes can succeed.
                                      if (test.folderAppearsDuringLogin) fs::create_directories(At("system"));
                                      Close(login);
                                      // The test waits until the login window is destroyed before
                                      // looking for a message box, so the two are not confused.
                                      WaitUntil([login] { return !IsWindow(login); });
                                      MessageBoxSeen box;
                                      // A box where none is expected is left to DismissUntilDone,
                                      // which reports it.
                                      if (!test.boxes.empty() && WaitForMessageBox(box)) {
                                          boxes = {box.caption, box.text};
                                          Answer(box, IDOK);
                                      }
                                      unexpected = DismissUntilDone();
                                  });
        EXPECT_TRUE(loginShown);
        EXPECT_EQ(result, test.result);
        EXPECT_EQ(boxes, test.boxes);
        EXPECT_EQ(unexpected, std::vector<std::string>());
        // The target exists exactly when the second attempt succeeded.
        EXPECT_EQ(fs::exists(target), test.result);
    }
}

}  // namespace
