// Special folders and path variables, on the real system under Windows and, for the replacement
// rules, with a fixed set of folders.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "paths/path_variables.h"
#include "paths/special_folders.h"
#include "test_support.h"

namespace {

// Registry keys the folder lookups read; the tests change values under them only through
// RegistrySandbox, which puts the machine's values back.
const char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char kAuroraKey[] = "Software\\IonicWind\\Aurora\\PATHS";
const char kEmergenceKey[] = "Software\\IonicWind\\Emergence BASIC\\PATHS";
const char kPureBasicApplicationKey[] = "Applications\\PureBasic.exe\\shell\\open\\command";
const char kPureBasicClassKey[] = "Software\\Classes\\PureBasic.exe\\shell\\open\\command";
// Set for a copy of this program that Wine runs as an older Windows (see OlderWindowsBranch).
const char kExpectOlderWindows[] = "QB_PATHS_EXPECT_OLDER_WINDOWS";

// A short name so the case tables read as value-or-missing; Put removes the value for it.
const std::nullopt_t missing = std::nullopt;

// Writes registry values for one test and puts everything back at the end: values get their old
// data or disappear again, keys that it created are deleted.
class RegistrySandbox {
public:
    RegistrySandbox() = default;
    // Not copyable: each copy's destructor would restore the same values and delete the same keys.
    RegistrySandbox(const RegistrySandbox&) = delete;
    RegistrySandbox& operator=(const RegistrySandbox&) = delete;
    ~RegistrySandbox() {
        // Values go back first, then created keys are deleted newest first, so a deeper level is
        // removed before its parent; RegDeleteKeyA does not delete a key that still has subkeys.
        for (auto value = saved_.rbegin(); value != saved_.rend(); ++value) Restore(*value);
        for (auto key = created_.rbegin(); key != created_.rend(); ++key) RegDeleteKeyA(key->root, key->path.c_str());
    }

    void Set(HKEY root, const std::string& key, const std::string& name, const std::string& text) {
        // REG_SZ data includes the terminating zero: C:\X (4 characters) is written as 5 bytes.
        SetBytes(root, key, name, std::string(text.c_str(), text.size() + 1), REG_SZ);
    }
    void SetBytes(HKEY root, const std::string& key, const std::string& name, const std::string& bytes, DWORD type) {
        // The old state is saved before anything is written, so it is restored even when creating
        // the key fails below.
        Save(root, key, name);
        HKEY handle = CreateKey(root, key);
        // ASSERT returns from this helper only; the calling test goes on but is marked failed.
        ASSERT_NE(handle, nullptr) << key;
        EXPECT_EQ(RegSetValueExA(handle, name.c_str(), 0, type, (const BYTE*)bytes.data(), (DWORD)bytes.size()),
                  ERROR_SUCCESS);
        RegCloseKey(handle);
    }
    // A value that did not exist is recorded as such, so restoring deletes it again; DeleteValue
    // ignores any error, such as a missing value.
    void Remove(HKEY root, const std::string& key, const std::string& name) {
        Save(root, key, name);
        DeleteValue(root, key, name);
    }
    void Put(HKEY root, const std::string& key, const std::string& name, const std::optional<std::string>& text) {
        if (text)
            Set(root, key, name, *text);
        else
            Remove(root, key, name);
    }

private:
    struct SavedValue {
        HKEY root;
        std::string key;
        std::string name;
        // existed is false when the key or value was missing or could not be read; Restore then
        // deletes the value.
        bool existed;
        DWORD type;
        std::vector<BYTE> data;
    };
    struct CreatedKey {
        HKEY root;
        // path is relative to root and includes every level above it.
        std::string path;
    };

    void Save(HKEY root, const std::string& key, const std::string& name) {
        // Only the first save of a value counts, so a second Set in the same test cannot record
        // the test's own data as the original.
        for (const SavedValue& value : saved_)
            if (value.root == root && value.key == key && value.name == name) return;
        SavedValue value{root, key, name, false, REG_NONE, {}};
        HKEY handle;
        if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle) == ERROR_SUCCESS) {
            DWORD size = 0;
            // The first query passes no buffer and only obtains the size; the second reads the
            // data into a buffer of that size.
            if (RegQueryValueExA(handle, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
                value.data.resize(size);
                value.existed = RegQueryValueExA(handle, name.c_str(), nullptr, &value.type, value.data.data(),
                                                 &size) == ERROR_SUCCESS;
                // Trimmed to the size the second read reported.
                value.data.resize(size);
            }
            RegCloseKey(handle);
        }
        saved_.push_back(value);
    }
    void Restore(const SavedValue& value) {
        if (!value.existed) return DeleteValue(value.root, value.key, value.name);
        HKEY handle;
        // A key that can no longer be opened cannot be restored; the error is ignored as in
        // DeleteValue.
        if (RegOpenKeyExA(value.root, value.key.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
        RegSetValueExA(handle, value.name.c_str(), 0, value.type, value.data.data(), (DWORD)value.data.size());
        RegCloseKey(handle);
    }
    static void DeleteValue(HKEY root, const std::string& key, const std::string& name) {
        HKEY handle;
        if (RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
        RegDeleteValueA(handle, name.c_str());
        RegCloseKey(handle);
    }
    // Opens the key, creating it level by level so that each new level is deleted afterwards.
    HKEY CreateKey(HKEY root, const std::string& key) {
        // Walks the prefixes ending before each backslash, then the whole key: for A\B\C it opens
        // or creates A, then A\B, then A\B\C, recording only the levels whose disposition says
        // they are new.
        for (size_t end = key.find('\\');; end = key.find('\\', end + 1)) {
            std::string path = key.substr(0, end);
            HKEY handle;
            DWORD disposition = 0;
            if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, &disposition) !=
                ERROR_SUCCESS)
                return nullptr;
            if (disposition == REG_CREATED_NEW_KEY) created_.push_back({root, path});
            // The last level's handle is returned open; SetBytes closes it after writing.
            if (end == std::string::npos) return handle;
            RegCloseKey(handle);
        }
    }

    std::vector<SavedValue> saved_;
    std::vector<CreatedKey> created_;
};

std::string WithBackslash(std::string path) {
    // One backslash is added unless one is already last; an empty path becomes a lone backslash.
    if (path.empty() || path.back() != '\\') path += '\\';
    return path;
}

// What the shell reports through its other interface, with a trailing backslash; "" when unknown.
std::string ShellFolderPath(int csidl) {
    char path[MAX_PATH] = {};
    // SHGFP_TYPE_CURRENT asks for the folder's current location; any failure gives "", which
    // callers assert against.
    if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
    return WithBackslash(path);
}

std::string SystemDirectory() {
    char path[MAX_PATH] = {};
    // The return value is ignored; a failure leaves the zeroed buffer, which becomes a lone
    // backslash.
    GetSystemDirectoryA(path, MAX_PATH);
    return WithBackslash(path);
}

std::string WindowsDirectory() {
    char path[MAX_PATH] = {};
    GetWindowsDirectoryA(path, MAX_PATH);
    return WithBackslash(path);
}

// "C:\" followed by x's, `length` characters in all.
std::string LongPath(size_t length) { return "C:\\" + std::string(length - 3, 'x'); }

// The lookup reads the per-user keys when bits 16 to 23 of GetVersion (the low byte of an NT build
// number) are not all zero.
bool RunsOlderWindowsBranch() { return ((GetVersion() >> 16) & 0xFF) == 0; }

// Registers the PureBasic command line where this system's branch of the lookup reads it.
void RegisterPureBasic(RegistrySandbox& registry, const std::string& commandLine) {
    // The same version test as the lookup picks the key: HKLM Software\Classes on the older
    // branch, HKCR Applications otherwise.
    if (RunsOlderWindowsBranch())
        registry.Set(HKEY_LOCAL_MACHINE, kPureBasicClassKey, "", commandLine);
    else
        registry.Set(HKEY_CLASSES_ROOT, kPureBasicApplicationKey, "", commandLine);
}

// ---------------------------------------------------------------------------------------------
// ExpandPath with fixed folders: the replacement rules

// Distinct values for every folder behind a variable; PureBasic is not installed.
Str FixedFolder(int32_t id) {
    // Ids not in the map, kFolderPureBasic among them, give an empty Str, so %PureBasic% expands
    // to nothing: %PureBasic%Tool becomes Tool.
    static const std::map<int32_t, const char*> folders = {
        {kFolderProgramFiles, "C:\\PF\\"}, {kFolderWindows, "C:\\WIN\\"},  {kFolderSystem, "C:\\WIN\\SYS\\"},
        {kFolderCommonFiles, "C:\\CF\\"},  {kFolderAppData, "C:\\AD\\"},   {kFolderCommonAppData, "C:\\CAD\\"},
        {kFolderStartup, "C:\\SU\\"},      {kFolderQuickLaunch, "C:\\QL\\"}, {kFolderDocuments, "C:\\DOC\\"},
        {kFolderFonts, "C:\\FON\\"},       {kFolderEmergence, "C:\\EB\\"}, {kFolderAurora, "C:\\AU\\"},
    };
    auto found = folders.find(id);
    return found == folders.end() ? Str() : Str(found->second);
}

struct ExpandCase {
    const char* path;
    // Per the cases, 1 roots a relative path below Program Files and 2 below AppData, each with a
    // trailing backslash; any other mode leaves it as it is.
    int32_t mode;
    const char* expected;
};

TEST(ExpandPath, ReplacementRules) {
    const ExpandCase cases[] = {
        // A drive path is final in every mode, variables and all.
        {"C:\\Games\\Tool", 0, "C:\\Games\\Tool"},
        {"C:\\Games\\Tool", 1, "C:\\Games\\Tool"},
        {"C:\\Games\\Tool", 2, "C:\\Games\\Tool"},
        {"C:\\", 1, "C:\\"},
        {"C:\\", 2, "C:\\"},
        {"d:\\%AppData%x", 0, "d:\\%AppData%x"},
        // So is a network path: it must not land below Program Files.
        {"\\\\server\\share\\Tool", 1, "\\\\server\\share\\Tool"},
        {"\\\\server\\share", 2, "\\\\server\\share"},
        // Relative paths.
        {"Tool", 0, "Tool"},
        {"Tool", 1, "C:\\PF\\Tool\\"},
        {"Tool", 2, "C:\\AD\\Tool\\"},
        {"Tools\\Mine\\", 1, "C:\\PF\\Tools\\Mine\\"},
        {"", 1, "C:\\PF\\"},
        {"", 0, ""},
        {"Tool", 7, "Tool"},
        {"Tool", -1, "Tool"},
        {"50%Tool", 1, "C:\\PF\\50%Tool\\"},
        {"50%Tool", 2, "C:\\AD\\50%Tool\\"},
        {"\\\\server\\share\\Tool", 0, "\\\\server\\share\\Tool"},
        {"C:/Tools", 1, "C:\\PF\\C:/Tools\\"},
        // Variables: no separator and no trailing backslash added.
        {"%ProgramFiles%Tool", 1, "C:\\PF\\Tool"},
        {"%ProgramFiles%Tool", 2, "C:\\PF\\Tool"},
        {"%ProgramFiles%Tool", 0, "C:\\PF\\Tool"},
        {"%AppData%Tool", 7, "C:\\AD\\Tool"},
        {"%programfiles%Tool", 1, "%programfiles%Tool"},
        {"%TEMP%\\Tool", 1, "%TEMP%\\Tool"},
        {"%AppData%%TEMP%", 0, "C:\\AD\\%TEMP%"},
        {"%PureBasic%Tool", 0, "Tool"},
        {"%Fonts%a|%Fonts%b|", 0, "C:\\FON\\a|C:\\FON\\b|"},
        {"%AppData%AppData%", 0, "C:\\AD\\AppData%"},
        {"%ProgramFiles%|%Windows%|%System%|%CommonFiles%|%AppData%|%CommonAppData%|%StartUp%|%QuickLaunch%|"
         "%MyDocuments%|%PureBasic%|%Fonts%|%Emergency%|%Aurora%|%ProgSource%|%DataSource%",
         0,
         "C:\\PF\\|C:\\WIN\\|C:\\WIN\\SYS\\|C:\\CF\\|C:\\AD\\|C:\\CAD\\|C:\\SU\\|C:\\QL\\|C:\\DOC\\||C:\\FON\\|"
         "C:\\EB\\|C:\\AU\\|D:\\App\\|D:\\Data\\"},
    };
    for (const ExpandCase& c : cases) {
        // One test runs every case, so each failure names its path and mode.
        SCOPED_TRACE(testing::Message() << c.path << " mode " << c.mode);
        EXPECT_STREQ(ExpandPathWith(c.path, c.mode, "D:\\App", "D:\\Data\\", FixedFolder).c_str(), c.expected);
    }
}

struct StateDirCase {
    const char* installDir;
    const char* dataDir;
    const char* path;
    const char* expected;
};

TEST(ExpandPath, DirectoriesOfThisInstallation) {
    const StateDirCase cases[] = {
        {"", "", "%ProgSource%bin", "\\bin"},
        {"D:\\App\\", "", "%ProgSource%bin", "D:\\App\\bin"},
        {"", "E:\\Data", "%DataSource%db", "E:\\Data\\db"},
        {"D:\\App", "", "%Progsource%bin", "%Progsource%bin"},
        // Directories come after the folders, so a variable inside them stays; the data directory
        // comes after the installation directory and is replaced inside it.
        {"D:\\%Fonts%", "", "%ProgSource%x", "D:\\%Fonts%\\x"},
        {"D:\\%DataSource%", "E:\\Data", "%ProgSource%x", "D:\\E:\\Data\\\\x"},
    };
    for (const StateDirCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(ExpandPathWith(c.path, 0, c.installDir, c.dataDir, FixedFolder).c_str(), c.expected);
    }
}

// ---------------------------------------------------------------------------------------------
// ExpandPath on the real system

TEST(ExpandPath, RealFolders) {
    // Aurora's BIN C:\Aurora\bin is cut to its parent C:\Aurora\, and with Emergence's BIN removed
    // that folder falls back to Program Files plus EBDev, as the expected string shows.
    RegistrySandbox registry;
    registry.Set(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", "C:\\Test PF");
    registry.Set(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CommonFilesDir", "C:\\Test CF\\");
    registry.Set(HKEY_CURRENT_USER, kAuroraKey, "BIN", "C:\\Aurora\\bin");
    registry.Remove(HKEY_CURRENT_USER, kEmergenceKey, "BIN");
    RegisterPureBasic(registry, "\"C:\\PB\\PureBasic.exe\" \"%1\"");

    std::string appData = ShellFolderPath(CSIDL_APPDATA);
    // An assertion, not an expectation: the later expected strings are built from this path.
    ASSERT_FALSE(appData.empty());
    const Str installDir = "D:\\App", dataDir = "D:\\Data";

    // ProgramFilesDir is written without a trailing backslash and comes back with one before Tool.
    EXPECT_STREQ(ExpandPath("%ProgramFiles%Tool", 0, installDir, dataDir).c_str(), "C:\\Test PF\\Tool");
    EXPECT_STREQ(ExpandPath("Tool", 1, installDir, dataDir).c_str(), "C:\\Test PF\\Tool\\");
    EXPECT_STREQ(ExpandPath("Tool", 2, installDir, dataDir).c_str(), (appData + "Tool\\").c_str());
    EXPECT_STREQ(ExpandPath("C:\\Games", 1, installDir, dataDir).c_str(), "C:\\Games");

    // %TEMP% is not one of the expansion's variables and stays as written; Quick Launch is
    // expected below AppData.
    std::string everyVariable =
        "%Windows%|%System%|%CommonFiles%|%AppData%|%CommonAppData%|%StartUp%|%QuickLaunch%|%MyDocuments%|"
        "%PureBasic%|%Fonts%|%Emergency%|%Aurora%|%ProgSource%|%DataSource%|%TEMP%";
    std::string expected = WindowsDirectory() + "|" + SystemDirectory() + "|C:\\Test CF\\|" + appData + "|" +
                           ShellFolderPath(CSIDL_COMMON_APPDATA) + "|" + ShellFolderPath(CSIDL_STARTUP) + "|" +
                           appData + "Microsoft\\Internet Explorer\\Quick Launch\\|" +
                           ShellFolderPath(CSIDL_PERSONAL) + "|C:\\PB\\|" + ShellFolderPath(CSIDL_FONTS) +
                           "|C:\\Test PF\\EBDev\\|C:\\Aurora\\|D:\\App\\|D:\\Data\\|%TEMP%";
    EXPECT_STREQ(ExpandPath(everyVariable.c_str(), 0, installDir, dataDir).c_str(), expected.c_str());
}

// ---------------------------------------------------------------------------------------------
// WithTrailingBackslash and MakePath

TEST(WithTrailingBackslash, AddsOnlyAMissingBackslash) {
    // Only a backslash counts as trailing: a path ending in a forward slash still gets one.
    const std::pair<const char*, const char*> cases[] = {
        {"", "\\"}, {"\\", "\\"}, {"C:\\Tool", "C:\\Tool\\"}, {"C:\\Tool\\", "C:\\Tool\\"}, {"C:/Tool/", "C:/Tool/\\"},
    };
    for (const auto& [path, expected] : cases) EXPECT_STREQ(WithTrailingBackslash(path).c_str(), expected) << path;
}

TEST(MakePath, CreatesEveryMissingLevel) {
    ScratchDir scratch;
    // The scratch directory already exists; MakePath reports success for it, given both as text
    // and as the path's own string.
    EXPECT_TRUE(MakePath(scratch.text().c_str()));
    EXPECT_TRUE(MakePath(scratch.path().string().c_str()));

    EXPECT_TRUE(MakePath((scratch.text() + "a\\b\\c").c_str()));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "a" / "b" / "c"));
    // Repeating the call on a complete tree succeeds, and a trailing backslash on the new level is
    // accepted.
    EXPECT_TRUE(MakePath((scratch.text() + "a\\b\\c").c_str()));
    EXPECT_TRUE(MakePath((scratch.text() + "a\\d\\").c_str()));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "a" / "d"));
}

TEST(MakePath, FailsWhereNoDirectoryCanBe) {
    ScratchDir scratch;
    // A file where a directory level belongs makes the call fail, and nothing is created below it.
    WriteText(scratch.path() / "file", "in the way");
    EXPECT_FALSE(MakePath((scratch.text() + "file\\sub").c_str()));
    EXPECT_FALSE(fs::exists(scratch.path() / "file" / "sub"));

    // Bit n of GetLogicalDrives stands for drive letter A plus n, so D is bit 3; the loop takes
    // the highest letter from Z down to D that has no drive.
    DWORD drives = GetLogicalDrives();
    char unused = 0;
    for (char letter = 'Z'; letter >= 'D' && !unused; --letter)
        if (!(drives & (1u << (letter - 'A')))) unused = letter;
    ASSERT_NE(unused, 0) << "no free drive letter";
    // No level of a path on a missing drive can be created.
    EXPECT_FALSE(MakePath((std::string(1, unused) + ":\\Tool\\Sub").c_str()));
}

// ---------------------------------------------------------------------------------------------
// GetSpecialFolder

TEST(GetSpecialFolder, ShellFolders) {
    // Each id is also passed to SHGetFolderPathA unchanged, so these ids are CSIDL values, and the
    // shell's own answer is the expected result.
    const int32_t shellIds[] = {kFolderDesktop,       kFolderPrograms,      kFolderDocuments, kFolderStartup,
                                kFolderFonts,         kFolderCommonPrograms, kFolderAppData,   kFolderCommonAppData};
    for (int32_t id : shellIds) {
        std::string expected = ShellFolderPath(id);
        ASSERT_FALSE(expected.empty()) << id;
        EXPECT_STREQ(GetSpecialFolder(id).c_str(), expected.c_str()) << id;
    }
    // The expected System and Windows folders come from their own API calls rather than from the
    // shell.
    EXPECT_STREQ(GetSpecialFolder(kFolderSystem).c_str(), SystemDirectory().c_str());
    EXPECT_STREQ(GetSpecialFolder(kFolderWindows).c_str(), WindowsDirectory().c_str());
}

TEST(GetSpecialFolder, UnknownFolders) {
    // Ids the shell does not know, gaps among our own ids, and a shell folder without a path.
    const int32_t ids[] = {9999, -1, -4, -8, CSIDL_DRIVES};
    for (int32_t id : ids) EXPECT_STREQ(GetSpecialFolder(id).c_str(), "") << id;
}

TEST(GetSpecialFolder, QuickLaunchWhetherOrNotItExists) {
    std::string appData = ShellFolderPath(CSIDL_APPDATA);
    ASSERT_FALSE(appData.empty());
    std::string expected = appData + "Microsoft\\Internet Explorer\\Quick Launch\\";
    // Checked first as the folder is now, existing or not.
    EXPECT_STREQ(GetSpecialFolder(kFolderQuickLaunch).c_str(), expected.c_str());

    fs::path folder = appData + "Microsoft\\Internet Explorer\\Quick Launch";
    // If the folder already exists, only that case is checked; the test does not delete it to
    // check the other.
    if (fs::exists(folder)) return;
    // Remembers the highest level the test creates, so that only it is removed afterwards:
    // Internet Explorer if it was missing, else Quick Launch alone.
    fs::path firstCreated = appData + "Microsoft\\Internet Explorer";
    if (fs::exists(firstCreated)) firstCreated = folder;
    fs::create_directories(folder);
    EXPECT_STREQ(GetSpecialFolder(kFolderQuickLaunch).c_str(), expected.c_str());
    fs::remove_all(firstCreated);
}

// Values written before the lookup; std::nullopt removes the value.
struct FolderValues {
    std::optional<std::string> programFiles;
    std::optional<std::string> commonFiles;
    std::optional<std::string> auroraBin;
    std::optional<std::string> emergenceBin;
};

struct RegistryFolderCase {
    const char* what;
    // Each case starts from exactly these four values, each written or removed.
    FolderValues values;
    int32_t id;
    std::string expected;
};

TEST(GetSpecialFolder, RegistryFolders) {
    const std::string pf = "C:\\Program Files";
    const RegistryFolderCase cases[] = {
        {"Program Files", {pf, missing, missing, missing}, kFolderProgramFiles, pf + "\\"},
        {"Program Files with backslash", {"D:\\Apps\\", missing, missing, missing}, kFolderProgramFiles, "D:\\Apps\\"},
        {"Program Files missing", {missing, missing, missing, missing}, kFolderProgramFiles, ""},
        {"Program Files empty", {"", missing, missing, missing}, kFolderProgramFiles, ""},
        {"254 characters", {LongPath(254), missing, missing, missing}, kFolderProgramFiles, LongPath(254) + "\\"},
        {"255 characters", {LongPath(255), missing, missing, missing}, kFolderProgramFiles, ""},
        {"300 characters", {LongPath(300), missing, missing, missing}, kFolderProgramFiles, ""},
        {"Common Files", {pf, "C:\\Shared", missing, missing}, kFolderCommonFiles, "C:\\Shared\\"},
        {"Common Files missing", {pf, missing, missing, missing}, kFolderCommonFiles, ""},
        {"Common Files 255 characters", {pf, LongPath(255), missing, missing}, kFolderCommonFiles, ""},
        {"Aurora BIN", {pf, missing, "C:\\Aurora\\bin", missing}, kFolderAurora, "C:\\Aurora\\"},
        {"Aurora BIN missing", {pf, missing, missing, missing}, kFolderAurora, pf + "\\Aurora\\"},
        {"Aurora BIN empty", {pf, missing, "", missing}, kFolderAurora, pf + "\\Aurora\\"},
        {"Aurora BIN of 2", {pf, missing, "ab", missing}, kFolderAurora, ""},
        {"Aurora BIN of 3", {pf, missing, "bin", missing}, kFolderAurora, ""},
        {"Aurora BIN too long", {pf, missing, LongPath(255), missing}, kFolderAurora, pf + "\\Aurora\\"},
        {"Aurora, raw Program Files", {"C:\\Apps\\", missing, missing, missing}, kFolderAurora, "C:\\Apps\\\\Aurora\\"},
        {"Aurora, nothing", {missing, missing, missing, missing}, kFolderAurora, ""},
        {"Emergence BIN", {pf, missing, missing, "D:\\EB\\bin"}, kFolderEmergence, "D:\\EB\\"},
        {"Emergence BIN missing", {pf, missing, "C:\\Aurora\\bin", missing}, kFolderEmergence, pf + "\\EBDev\\"},
        {"Emergence BIN of 2", {pf, missing, missing, "ab"}, kFolderEmergence, ""},
    };
    for (const RegistryFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrySandbox registry;
        registry.Put(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", c.values.programFiles);
        registry.Put(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "CommonFilesDir", c.values.commonFiles);
        registry.Put(HKEY_CURRENT_USER, kAuroraKey, "BIN", c.values.auroraBin);
        registry.Put(HKEY_CURRENT_USER, kEmergenceKey, "BIN", c.values.emergenceBin);
        EXPECT_STREQ(GetSpecialFolder(c.id).c_str(), c.expected.c_str());
    }
}

// Binary data comes back without a terminating zero (text values, too, on some systems).
TEST(GetSpecialFolder, ValuesWithoutTerminatingZero) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\Raw", "C:\\Raw\\"},
        {LongPath(254), LongPath(254) + "\\"},
        // Fills the whole buffer: one character more than a value may have.
        {LongPath(255), ""},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value.size());
        RegistrySandbox registry;
        // SetBytes writes exactly the string's bytes as REG_BINARY, with no zero after them.
        registry.SetBytes(HKEY_LOCAL_MACHINE, kCurrentVersionKey, "ProgramFilesDir", value, REG_BINARY);
        EXPECT_STREQ(GetSpecialFolder(kFolderProgramFiles).c_str(), expected.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// PureBasic

TEST(DirectoryOfCommandLine, KeepsTheProgramsDirectory) {
    // Per these cases the result is the command line, without a leading quote, up to and including
    // the last backslash or slash before %1, or in the whole line when there is no %1; no
    // separator gives "". In the /open case that slash is the last one before %1, so the result
    // keeps the closing quote and the space: C:\PB\PureBasic.exe" /.
    const std::pair<const char*, const char*> cases[] = {
        {"\"C:\\Tools\\PureBasic\\PureBasic.exe\" \"%1\"", "C:\\Tools\\PureBasic\\"},
        {"C:\\PB\\PureBasic.exe %1", "C:\\PB\\"},
        {"C:\\PB\\PureBasic.exe", "C:\\PB\\"},
        {"\"C:\\PB\\PureBasic.exe\"", "C:\\PB\\"},
        {"C:/PB/PureBasic.exe \"%1\"", "C:/PB/"},
        {"\"\\\\server\\share\\PB\\PureBasic.exe\" \"%1\"", "\\\\server\\share\\PB\\"},
        // Separators after the placeholder belong to arguments.
        {"\"C:\\PB\\PureBasic.exe\" \"%1\" /x\\y", "C:\\PB\\"},
        {"C:\\PB\\PureBasic.exe %2\\x %1", "C:\\PB\\PureBasic.exe %2\\"},
        // A switch before the placeholder counts as a separator too.
        {"\"C:\\PB\\PureBasic.exe\" /open \"%1\"", "C:\\PB\\PureBasic.exe\" /"},
        {"C:\\Dir%1\\PureBasic.exe", "C:\\"},
        {"PureBasic.exe \"%1\"", ""},
        {"\"PureBasic.exe\"", ""},
        {"", ""},
    };
    for (const auto& [commandLine, expected] : cases)
        EXPECT_STREQ(DirectoryOfCommandLine(commandLine).c_str(), expected) << commandLine;
}

// Command lines registered for opening files with PureBasic.exe; std::nullopt means no key.
struct PureBasicCase {
    const char* what;
    std::optional<std::string> application;   // HKCR Applications\PureBasic.exe
    std::optional<std::string> userClass;     // HKCU Software\Classes\PureBasic.exe
    std::optional<std::string> machineClass;  // HKLM Software\Classes\PureBasic.exe
    // expectedNt is checked when RunsOlderWindowsBranch is false, expectedOlder when it is true.
    std::string expectedNt;
    std::string expectedOlder;
};

void PutCommand(RegistrySandbox& registry, HKEY root, const char* key, const std::optional<std::string>& commandLine) {
    // std::nullopt writes nothing, leaving any value the key already holds.
    if (commandLine) registry.Set(root, key, "", *commandLine);
}

TEST(FindPureBasicFolder, RegisteredCommandLines) {
    bool older = RunsOlderWindowsBranch();
    // OlderWindowsBranch sets this variable for the child it starts; there the older branch must
    // really be taken, or the wrong column of the table would be checked.
    if (std::getenv(kExpectOlderWindows)) {
        ASSERT_TRUE(older) << "GetVersion " << std::hex << GetVersion();
    }

    // longDir makes a command line of over 600 characters. fullDir is 3 + 504 + 1 = 508
    // characters, so fullDir plus PureBasic.exe (13) is exactly 521, and one trailing space makes
    // 522.
    const std::string longDir = "C:\\" + std::string(600, 'x') + "\\";
    // 521 characters and the terminating zero fill the 522 bytes the lookup reads.
    const std::string fullDir = "C:\\" + std::string(521 - 3 - 14, 'x') + "\\";
    const std::string user = "D:\\PB\\PureBasic.exe \"%1\"";
    // Per the expectations, on NT the application key is read first and the user class second,
    // each tried when the one before gives no folder; the machine class counts only on the older
    // branch, which ignores the other two.
    const PureBasicCase cases[] = {
        {"application", "\"C:\\Tools\\PureBasic\\PureBasic.exe\" \"%1\"", missing, missing,
         "C:\\Tools\\PureBasic\\", ""},
        {"user class", missing, user, missing, "D:\\PB\\", ""},
        {"machine class", missing, missing, "\"E:\\PB\\PureBasic.exe\" \"%1\"", "", "E:\\PB\\"},
        {"application before user", "C:\\A\\PureBasic.exe", user, missing, "C:\\A\\", ""},
        {"application without directory", "PureBasic.exe \"%1\"", user, missing, "D:\\PB\\", ""},
        {"application empty", "", user, missing, "D:\\PB\\", ""},
        {"application too long", longDir + "PureBasic.exe", user, missing, "D:\\PB\\", ""},
        {"application of 521 characters", fullDir + "PureBasic.exe", missing, missing, fullDir, ""},
        {"application of 522 characters", fullDir + "PureBasic.exe ", user, missing, "D:\\PB\\", ""},
        {"machine class too long", missing, missing, longDir + "PureBasic.exe", "", ""},
        {"machine class of 521 characters", missing, missing, fullDir + "PureBasic.exe", "", fullDir},
        {"nothing registered", missing, missing, missing, "", ""},
    };
    for (const PureBasicCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh sandbox per case removes this case's values before the next one writes.
        RegistrySandbox registry;
        PutCommand(registry, HKEY_CLASSES_ROOT, kPureBasicApplicationKey, c.application);
        PutCommand(registry, HKEY_CURRENT_USER, kPureBasicClassKey, c.userClass);
        PutCommand(registry, HKEY_LOCAL_MACHINE, kPureBasicClassKey, c.machineClass);
        const std::string& expected = older ? c.expectedOlder : c.expectedNt;
        EXPECT_STREQ(FindPureBasicFolder().c_str(), expected.c_str());
        // GetSpecialFolder with kFolderPureBasic is checked to give the same folder.
        EXPECT_STREQ(GetSpecialFolder(kFolderPureBasic).c_str(), expected.c_str());
    }
}

// The lookup takes another branch on the Windows 95 family. Wine can present itself as such a
// system to a program of a given file name: a copy of this program runs the test above that way.
TEST(FindPureBasicFolder, OlderWindowsBranch) {
    // wine_get_version is exported by Wine's ntdll, not by that of Windows, where the version
    // cannot be set per program this way.
    if (!GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version"))
        GTEST_SKIP() << "needs Wine's per-program Windows version";
    const char copyName[] = "paths_test_older_windows.exe";
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    ScratchDir scratch;
    std::string copy = scratch.text() + copyName;
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
    RegistrySandbox registry;
    // Wine applies AppDefaults by executable file name, so only the copy runs as Windows 98; the
    // sandbox removes the setting afterwards.
    registry.Set(HKEY_CURRENT_USER, std::string("Software\\Wine\\AppDefaults\\") + copyName, "Version", "win98");

    // The child runs only the table test, which then checks the older-branch column.
    std::string commandLine =
        "\"" + copy + "\" --gtest_filter=FindPureBasicFolder.RegisteredCommandLines --gtest_brief=1";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // Set only around CreateProcessA: the child inherits this environment because no environment
    // block is passed, and clearing it at once keeps it out of this process's later tests.
    SetEnvironmentVariableA(kExpectOlderWindows, "1");
    BOOL started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process);
    SetEnvironmentVariableA(kExpectOlderWindows, nullptr);
    ASSERT_TRUE(started);
    WaitForSingleObject(process.hProcess, INFINITE);
    // Starts at 1 so a failed GetExitCodeProcess counts as a failure; Google Test exits with 0
    // only when every selected test passed.
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(exitCode, 0u);
}

}  // namespace
