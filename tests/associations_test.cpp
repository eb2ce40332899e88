// File-type associations in both registry layouts, read back row by row.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "integration/associations.h"
#include "integration/windows_version.h"

namespace {

// The per-user Explorer key that the recognised layout writes under HKEY_CURRENT_USER; each test
// appends the extension with its dot, as in ".abc".
const char kFileExts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
const char kProgram[] = "C:\\Apps\\Demo\\demo.exe";
const char kIcon[] = "C:\\Apps\\Demo\\demo.ico,2";
// Version codes go to AssociateExtensionAs directly, so both layouts can be tested on any machine:
// 60, 75 and 5 all give the recognised layout, and 100 gives the other one.
const int32_t kXp = 60;
// The running-system test also treats any code of 100 or more as unrecognised and skips.
const int32_t kUnrecognised = 100;

// One registry row: the string in `name` of `key`; no data means that the key must not exist.
struct Row {
    HKEY root;
    std::string key;
    std::string name;
    // An empty string is not the same as no data: "" expects the value to exist and be empty,
    // while nullopt expects the whole key to be absent and ignores `name`.
    std::optional<std::string> data;
};

// Any failure to open counts as absent, not only a missing key, so a key that cannot be read also
// passes the "must not exist" rows.
bool KeyExists(HKEY root, const std::string& key) {
    HKEY handle;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// The value's bytes when it is a string value; nothing when the key or the value is missing.
std::optional<std::string> ReadStringValue(HKEY root, const std::string& key, const std::string& name) {
    HKEY handle;
    // Querying needs only KEY_QUERY_VALUE, so keys that refuse wider access can still be read.
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return std::nullopt;
    std::optional<std::string> value;
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size and type; any type other than
    // REG_SZ, such as REG_EXPAND_SZ, yields nothing.
    if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::string bytes(size, '\0');
        if (RegQueryValueExA(handle, name.c_str(), nullptr, &type, (BYTE*)bytes.data(), &size) == ERROR_SUCCESS) {
            // The size the second call reports includes the terminating zero, so the result ends
            // in '\0' and ExpectRows appends one to the expected data.
            bytes.resize(size);
            value = bytes;
        }
    }
    RegCloseKey(handle);
    return value;
}

void ExpectRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // EXPECT keeps checking the rows after a mismatch, and the trace names the key and value
        // of each failing row.
        SCOPED_TRACE(row.key + " " + row.name);
        if (!row.data) {
            EXPECT_FALSE(KeyExists(row.root, row.key));
            continue;
        }
        // Stored with the terminating zero.
        EXPECT_EQ(ReadStringValue(row.root, row.key, row.name), *row.data + '\0');
    }
}

// Removes, at the end, every key that the associations of a test may write, from the first level
// that did not exist before; keys that existed already make the test fail instead of being touched.
class AssociationTest : public ::testing::Test {
protected:
    // An ASSERT failure here ends SetUp early, so toRemove_ holds only the keys checked before it
    // and TearDown deletes nothing the test did not find missing.
    void SetUp() override {
        const Row written[] = {
            {HKEY_CLASSES_ROOT, "Applications\\demo.exe", "", {}},
            {HKEY_CLASSES_ROOT, "demo.exe", "", {}},
            {HKEY_CLASSES_ROOT, ".abc", "", {}},
            {HKEY_CLASSES_ROOT, ".xyz", "", {}},
            {HKEY_CLASSES_ROOT, "abc_auto_file", "", {}},
            {HKEY_CLASSES_ROOT, "xyz_auto_file", "", {}},
            {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "", {}},
            {HKEY_CURRENT_USER, std::string(kFileExts) + ".xyz", "", {}},
        };
        for (const Row& key : written) {
            ASSERT_FALSE(KeyExists(key.root, key.key)) << key.key << " belongs to someone else";
            std::string firstMissing = key.key;
            // This walks the prefixes at each backslash, shortest first, and keeps the first one
            // that is missing. Deleting that prefix removes everything the association creates
            // below it. For "Applications\\demo.exe", when "Applications" exists, no prefix is
            // missing and the full key is kept. A key with no backslash, such as ".abc", is kept
            // whole.
            for (size_t end = key.key.find('\\'); end != std::string::npos; end = key.key.find('\\', end + 1)) {
                if (!KeyExists(key.root, key.key.substr(0, end))) {
                    firstMissing = key.key.substr(0, end);
                    break;
                }
            }
            // Only the root and key are used; the name and data stay empty.
            toRemove_.push_back({key.root, firstMissing, "", {}});
        }
    }
    void TearDown() override { RemoveWrittenKeys(); }

    void RemoveWrittenKeys() {
        // The result is ignored, so keys a case never wrote are passed over; this runs between
        // cases and again in TearDown.
        for (const Row& key : toRemove_) RegDeleteTreeA(key.root, key.key.c_str());
    }

private:
    std::vector<Row> toRemove_;
};

TEST_F(AssociationTest, WritesTheLayoutOfTheWindowsVersion) {
    struct Case {
        const char* name;
        int32_t versionCode;
        const char* description;
        const char* program;
        const char* iconText;
        std::vector<Row> rows;
    };
    // In the recognised layout the program's file name is in a quoted command with "%1". The
    // extension names its own "<ext>_auto_file" type, whose default is the description or else the
    // program's file name. In the unrecognised layout the file type is named after the program,
    // with an unquoted command and, without an icon, the program followed by " -1" as its icon.
    // The third case shows that the file name is taken after a slash that follows the last
    // backslash.
    const Case cases[] = {
        {"recognised version, no description, no icon", kXp, "", kProgram, "",
         {{HKEY_CLASSES_ROOT, "Applications\\demo.exe\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
          {HKEY_CLASSES_ROOT, ".abc", "", "abc_auto_file"},
          {HKEY_CLASSES_ROOT, "abc_auto_file", "", "demo.exe"},
          {HKEY_CLASSES_ROOT, "abc_auto_file\\DefaultIcon", "", {}},
          {HKEY_CLASSES_ROOT, "abc_auto_file\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
          {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "Application", "demo.exe"},
          {HKEY_CLASSES_ROOT, "demo.exe", "", {}}}},
        {"recognised version, description and icon", 75, "Demo document", kProgram, kIcon,
         {{HKEY_CLASSES_ROOT, "Applications\\demo.exe\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
          {HKEY_CLASSES_ROOT, ".abc", "", "abc_auto_file"},
          {HKEY_CLASSES_ROOT, "abc_auto_file", "", "Demo document"},
          {HKEY_CLASSES_ROOT, "abc_auto_file\\DefaultIcon", "", kIcon},
          {HKEY_CLASSES_ROOT, "abc_auto_file\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
          {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "Application", "demo.exe"},
          {HKEY_CLASSES_ROOT, "demo.exe", "", {}}}},
        {"oldest recognised version, a slash after the last backslash", 5, "", "C:\\Apps\\Demo/demo.exe", "",
         {{HKEY_CLASSES_ROOT, "Applications\\demo.exe\\shell\\open\\command", "", "\"C:\\Apps\\Demo/demo.exe\" \"%1\""},
          {HKEY_CLASSES_ROOT, "abc_auto_file", "", "demo.exe"},
          {HKEY_CLASSES_ROOT, "abc_auto_file\\shell\\open\\command", "", "\"C:\\Apps\\Demo/demo.exe\" \"%1\""},
          {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "Application", "demo.exe"}}},
        {"unrecognised version, no description, no icon", kUnrecognised, "", kProgram, "",
         {{HKEY_CLASSES_ROOT, "demo.exe", "", ""},
          {HKEY_CLASSES_ROOT, "demo.exe\\Shell\\Open\\Command", "", "C:\\Apps\\Demo\\demo.exe %1"},
          {HKEY_CLASSES_ROOT, "demo.exe\\DefaultIcon", "", "C:\\Apps\\Demo\\demo.exe -1"},
          {HKEY_CLASSES_ROOT, ".abc", "", "demo.exe"},
          {HKEY_CLASSES_ROOT, "Applications\\demo.exe", "", {}},
          {HKEY_CLASSES_ROOT, "abc_auto_file", "", {}},
          {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "", {}}}},
        {"unrecognised version, description and icon", kUnrecognised, "Demo document", kProgram, kIcon,
         {{HKEY_CLASSES_ROOT, "demo.exe", "", "Demo document"},
          {HKEY_CLASSES_ROOT, "demo.exe\\Shell\\Open\\Command", "", "C:\\Apps\\Demo\\demo.exe %1"},
          {HKEY_CLASSES_ROOT, "demo.exe\\DefaultIcon", "", kIcon},
          {HKEY_CLASSES_ROOT, ".abc", "", "demo.exe"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extension is passed without its dot; the expected keys add it.
        AssociateExtensionAs(c.versionCode, "abc", c.description, c.program, c.iconText);
        ExpectRows(c.rows);
        // Clearing after each case gives the next case empty keys again, so rows expected absent
        // are not hidden by an earlier case.
        RemoveWrittenKeys();
    }
}

// The second extension gets its own xyz_auto_file type without a description or icon, while the
// .abc rows from the first call stay as they were.
TEST_F(AssociationTest, SecondExtensionOfTheSameProgramGetsItsOwnFileType) {
    AssociateExtensionAs(kXp, "abc", "Demo document", kProgram, kIcon);
    AssociateExtensionAs(kXp, "xyz", "", kProgram, "");

    ExpectRows({
        {HKEY_CLASSES_ROOT, "Applications\\demo.exe\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
        {HKEY_CLASSES_ROOT, ".abc", "", "abc_auto_file"},
        {HKEY_CLASSES_ROOT, "abc_auto_file", "", "Demo document"},
        {HKEY_CLASSES_ROOT, "abc_auto_file\\DefaultIcon", "", kIcon},
        {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "Application", "demo.exe"},
        {HKEY_CLASSES_ROOT, ".xyz", "", "xyz_auto_file"},
        {HKEY_CLASSES_ROOT, "xyz_auto_file", "", "demo.exe"},
        {HKEY_CLASSES_ROOT, "xyz_auto_file\\DefaultIcon", "", {}},
        {HKEY_CLASSES_ROOT, "xyz_auto_file\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
        {HKEY_CURRENT_USER, std::string(kFileExts) + ".xyz", "Application", "demo.exe"},
    });
}

TEST_F(AssociationTest, RunningSystemGetsItsLayout) {
    // The expected rows are those of the recognised layout, so a system whose code is 100 or more
    // cannot be checked here.
    if (GetWindowsVersionCode() >= kUnrecognised) GTEST_SKIP() << "written for a recognised Windows version";

    // Without a version code, the layout follows GetWindowsVersionCode of the running system.
    AssociateExtension("abc", "", kProgram, "");

    ExpectRows({
        {HKEY_CLASSES_ROOT, "Applications\\demo.exe\\shell\\open\\command", "", "\"C:\\Apps\\Demo\\demo.exe\" \"%1\""},
        {HKEY_CLASSES_ROOT, ".abc", "", "abc_auto_file"},
        {HKEY_CLASSES_ROOT, "abc_auto_file", "", "demo.exe"},
        {HKEY_CURRENT_USER, std::string(kFileExts) + ".abc", "Application", "demo.exe"},
        {HKEY_CLASSES_ROOT, "demo.exe", "", {}},
    });
}

}  // namespace
