// The rules of the installation that need no machine changes: settings precedence, the
// data-directory rule, the version code and the progress lines.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "base/journal.h"
#include "integration/install.h"
#include "integration/install_settings.h"
#include "base/registry.h"
#include "integration/windows_version.h"
#include "integration/program_files.h"
#include "wizard/wizard_ui.h"
#include "paths/special_folders.h"
#include "pack_writer.h"
#include "test_support.h"

namespace {

TEST(InstallRules, WindowsVersionCodes) {
    struct Case {
        uint32_t platform, major, minor, productType;
        int32_t code;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0, 10},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 0, 30},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0, 40}, {VER_PLATFORM_WIN32_WINDOWS, 4, 50, 0, 100},
        {VER_PLATFORM_WIN32_NT, 3, 51, 1, 5},       {VER_PLATFORM_WIN32_NT, 4, 0, 1, 20},
        {VER_PLATFORM_WIN32_NT, 5, 0, 1, 50},       {VER_PLATFORM_WIN32_NT, 5, 1, 1, 60},
        {VER_PLATFORM_WIN32_NT, 5, 2, 3, 65},       {VER_PLATFORM_WIN32_NT, 6, 1, VER_NT_WORKSTATION, 70},
        {VER_PLATFORM_WIN32_NT, 6, 3, VER_NT_SERVER, 75}, {VER_PLATFORM_WIN32_NT, 6, 0, VER_NT_DOMAIN_CONTROLLER, 75},
        {VER_PLATFORM_WIN32_NT, 10, 0, VER_NT_WORKSTATION, 100}, {VER_PLATFORM_WIN32s, 3, 1, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowsVersionCodeOf(c.platform, c.major, c.minor, c.productType), c.code)
            << c.platform << " " << c.major << "." << c.minor << " type " << c.productType;
    // Unlike the table above, this reads the running system, so it ties the test to the host's
    // reported version.
    EXPECT_EQ(GetWindowsVersionCode(), 70);  // a new Wine prefix reports a 6.1 workstation
}

// The expected name is the last path component, with any trailing backslash ignored:
// "C:\\Apps\\Tool" and "C:\\Apps\\Tool\\" both give "Tool", and a lone "\\" gives "". A leading
// "%...%" placeholder is dropped, as in "My Tool".
TEST(InstallRules, ProgFolderNames) {
    const char* cases[][2] = {
        {"%ProgramFiles%Vendor\\Tool\\", "Tool"}, {"Tool\\", "Tool"},  {"\\", ""},
        {"C:\\Apps\\Tool\\", "Tool"},             {"C:\\Apps\\Tool", "Tool"},
        {"%A%x%B%Tool\\", "%A%x%B%Tool"},  // four "%": the whole text is examined
        {"%AppData%My Tool\\", "My Tool"},
    };
    for (auto& c : cases) EXPECT_STREQ(ProgFolderNameOf(c[0]).c_str(), c[1]) << c[0];
}

// The rule the rows pin down is as follows. An empty data directory or an empty code never
// separates, and only the code's upper-case last letter counts. 'A' always separates. 'V' does at
// 70 but not at 60. 'X' does at 60 but not at 75. 'P' does only when the install directory starts
// with the program-files text, matched case-sensitively. Any other letter, lower case included,
// gives false.
TEST(InstallRules, SeparateDataDirectory) {
    const char* programFiles = "C:\\Program Files\\";
    struct Case {
        const char* code;
        const char* dataDir;
        const char* installDir;
        int32_t version;
        bool separate;
    } cases[] = {
        {"AA", "Data\\", "D:\\Tool\\", 50, true},
        {"VA", "Data\\", "D:\\Tool\\", 60, false},
        {"VA", "Data\\", "D:\\Tool\\", 70, true},
        {"XA", "Data\\", "D:\\Tool\\", 60, true},
        {"XA", "Data\\", "D:\\Tool\\", 75, false},
        {"AP", "Data\\", "C:\\Program Files\\Tool\\", 60, true},
        {"AP", "Data\\", "D:\\Tool\\", 60, false},
        {"XP", "Data\\", "C:\\Program Files\\Tool\\", 50, true},  // the last letter alone decides
        {"AP", "Data\\", "c:\\program files\\Tool\\", 60, false},  // compared case-sensitively
        {"aa", "Data\\", "D:\\Tool\\", 60, false},
        {"A", "Data\\", "D:\\Tool\\", 60, true},
        {"AQ", "Data\\", "D:\\Tool\\", 60, false},
        {"", "Data\\", "D:\\Tool\\", 60, false},
        {"AA", "", "D:\\Tool\\", 60, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsesSeparateDataDirFor(c.code, c.dataDir, c.installDir, c.version, programFiles), c.separate)
            << c.code << " " << c.installDir << " " << c.version;
}

// Parts that are empty drop their separators too. A missing version also loses "  -  Version ",
// and a missing date loses the "   (...)". An empty author name loses the "\xA9 " prefix and keeps
// only the spaced e-mail part.
TEST(InstallRules, ProgressLines) {
    EXPECT_STREQ(ComposeInfoLine("Demo", "1.2", "02.02.2015").c_str(), "Demo  -  Version 1.2   (02.02.2015)");
    EXPECT_STREQ(ComposeInfoLine("Demo", "", "02.02.2015").c_str(), "Demo   (02.02.2015)");
    EXPECT_STREQ(ComposeInfoLine("Demo", "1.2", "").c_str(), "Demo  -  Version 1.2");
    EXPECT_STREQ(ComposeAuthorLine("Ann", "ann@example.org").c_str(), "\xA9 Ann   ( ann@example.org )");
    EXPECT_STREQ(ComposeAuthorLine("Ann", "").c_str(), "\xA9 Ann");
    EXPECT_STREQ(ComposeAuthorLine("", "ann@example.org").c_str(), "   ( ann@example.org )");
}

// Without Split, both packages are files named setup.pck and data.pck in the temp directory, and a
// file package reports length 0.
TEST(InstallRules, PackagePathsBySplit) {
    SetupState state;
    state.paths.SetupTmpDir = "C:\\Temp\\{X}\\";
    // The ".exe" inside the directory name checks that only the file name's own extension is ever
    // replaced.
    state.paths.SetupExePath = "C:\\my.exe.files\\setup.exe";
    EXPECT_STREQ(ProgramPackage(state).path.c_str(), "C:\\Temp\\{X}\\setup.pck");
    EXPECT_STREQ(DataPackage(state).path.c_str(), "C:\\Temp\\{X}\\data.pck");
    EXPECT_EQ(ProgramPackage(state).length, 0u);
    // Carried raw inside the setup program: read where it lies there; the other one stays a file.
    state.paths.ProgramPackageInPlace = {5000, 700};
    const PackagePlace inPlace = ProgramPackage(state);
    EXPECT_STREQ(inPlace.path.c_str(), "C:\\my.exe.files\\setup.exe");
    EXPECT_EQ(inPlace.start, 5000u);
    EXPECT_EQ(inPlace.length, 700u);
    EXPECT_STREQ(DataPackage(state).path.c_str(), "C:\\Temp\\{X}\\data.pck");
    // Split: only the extension of the setup's own name changes, whatever its letter case; a
    // setup without ".exe" gets the extension added, never its own path back. A package carried
    // inside does not count then.
    state.config.Split = 1;
    struct Case {
        const char* setup;
        const char* programs;
        const char* data;
    } cases[] = {
        {"C:\\my.exe.files\\setup.exe", "C:\\my.exe.files\\setup.pcj", "C:\\my.exe.files\\setup.dcj"},
        {"C:\\Dist\\SETUP.EXE", "C:\\Dist\\SETUP.pcj", "C:\\Dist\\SETUP.dcj"},
        {"C:\\Dist\\Setup.Exe", "C:\\Dist\\Setup.pcj", "C:\\Dist\\Setup.dcj"},
        {"C:\\Dist\\setup", "C:\\Dist\\setup.pcj", "C:\\Dist\\setup.dcj"},
    };
    for (const Case& c : cases) {
        state.paths.SetupExePath = c.setup;
        EXPECT_STREQ(ProgramPackage(state).path.c_str(), c.programs);
        // ProgramPackageInPlace still holds {5000, 700} from above, so this length check is what
        // shows it is ignored once Split is set.
        EXPECT_EQ(ProgramPackage(state).length, 0u);
        EXPECT_STREQ(DataPackage(state).path.c_str(), c.data);
    }
}

// The package holds 3000 + 5000 + 0 + 7 bytes of file content. The bar's range must cover all of
// them, and its position only the bytes actually written.
TEST(ProgramFiles, ProgressBarReachesTheTotalOfTheFilesWritten) {
    InitCommonControls();
    ScratchDir scratch;
    fs::path product = scratch.path() / "product";
    WriteBytes(product / "a.bin", RandomBytes(3000, 1));
    WriteBytes(product / "sub" / "b.txt", SampleText(5000));
    WriteBytes(product / "empty.dat", {});
    // "shipped" is seven bytes, the 7 in the totals below.
    WriteText(product / "keep.ini", "shipped");
    std::vector<PackSource> sources;
    std::string error;
    std::vector<uint8_t> package;
    PackStats stats;
    ASSERT_TRUE(CollectPackSources(product.string(), sources, error));
    ASSERT_TRUE(WritePackage(sources, 0, 9, package, stats, error));
    // The package is stored under the name ProgramPackage gives a non-split setup in the temp
    // directory set below.
    WriteBytes(scratch.path() / "workspace" / "setup.pck", package);

    // WS_POPUP without WS_VISIBLE keeps the bar hidden. The test only reads its range and position
    // through messages.
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, 100, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(bar);
    struct Case {
        bool existingIni;
        uint32_t position;
    } cases[] = {{false, 3000 + 5000 + 7}, {true, 3000 + 5000}};  // a held-back file does not advance the bar
    for (const Case& c : cases) {
        SetupState state;
        state.paths.SetupTmpDir = (scratch.path() / "workspace").string().c_str();
        state.paths.SetupTmpDir += '\\';
        // The install directory lies two levels below a folder that each case deletes first, so
        // the unpack must create the missing directories for keep.ini to be found afterwards.
        state.paths.InstallDir = (scratch.path() / "install" / "deeper").string().c_str();
        state.paths.InstallDir += '\\';
        // With "ini|" listed, an existing keep.ini is left alone, as the final check shows. A
        // missing one is still written.
        state.config.NoCopyExt = "ini|";
        WizardUi wizard;
        // state.run.ui points into wizard, and both live only for one pass of the loop.
        state.run.ui = &MakeWizardUi(wizard, state);
        wizard.progressBar = bar;
        fs::remove_all(scratch.path() / "install");
        if (c.existingIni) WriteText(scratch.path() / "install" / "deeper" / "keep.ini", "mine");
        // Each unpack runs between creating the journal in the workspace and finishing and closing
        // it, in that order.
        ASSERT_TRUE(JournalCreate(state.paths.SetupTmpDir + kJournalName));
        EXPECT_TRUE(UnpackProgramFiles(state, true));
        JournalFinish(true);
        JournalClose();
        // The range stays 8007 in both cases, so a held-back file still counts toward the total.
        EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 3000 + 5000 + 7);
        EXPECT_EQ((uint32_t)SendMessageA(bar, PBM_GETPOS, 0, 0), c.position);
        // The state's own counter must agree with the bar's position.
        EXPECT_EQ(state.run.ProgressCount, c.position);
        EXPECT_EQ(ReadText(scratch.path() / "install" / "deeper" / "keep.ini"), c.existingIni ? "mine" : "shipped");
    }
    DestroyWindow(bar);
}

// Reads the install settings from a setup.ini and a remembered installation that the test writes.
class InstallSettingsTest : public ::testing::Test {
protected:
    // The process id in the GUID gives each test process its own registry key. TearDown deletes
    // that key again.
    void SetUp() override {
        state.config.GUID = ("{QB-TEST-" + std::to_string(GetCurrentProcessId()) + "}").c_str();
        state.config.Titel = "Demo";
        // Tests that write no setup.ini read from this path anyway, and a missing file yields the
        // defaults.
        state.paths.SetupIniPath = (scratch.path() / "setup.ini").string().c_str();
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, ProductKeyOf(state.config.GUID).c_str()); }
    // Stores three values as an earlier installation would have left them, with the desktop choice
    // as the string "0" or "1".
    void Remember(const char* installDir, const char* startMenu, const char* desktopIcon) {
        Str key = ProductKeyOf(state.config.GUID);
        RegistryWriteString(HKEY_CURRENT_USER, key, "InstallDir", installDir);
        RegistryWriteString(HKEY_CURRENT_USER, key, "StartMenu", startMenu);
        RegistryWriteString(HKEY_CURRENT_USER, key, "DesktopIcon", desktopIcon);
    }
    ScratchDir scratch;
    SetupState state;
};

// DefaultDir's leading placeholder is replaced by GetSpecialFolder(-6), and a trailing backslash
// is added, as it is for DataDir. ProgLink is given no setting, so it takes the title "Demo".
TEST_F(InstallSettingsTest, FirstInstallTakesSetupIni) {
    WriteText(scratch.path() / "setup.ini",
              "[Info]\r\nWeb=https://example.org\r\n[Settings]\r\nDefaultDir=%ProgramFiles%Vendor\\Tool\r\n"
              "DataDir=Tool Data\r\nNoCopyExt=ini|\r\n[StartMenue]\r\nDefaultDir=Vendor Tool\r\n"
              "[Task]\r\nDesktop=1\r\nInstallData=AA\r\nProgParameter=-x\r\nStartProg=256\r\nReboot=1\r\n"
              "NoUninstall=0\r\nStartMenu=1\r\nScriptFile=setup.vbs\r\n");
    ReadInstallSettings(state);
    EXPECT_STREQ(state.config.Web.c_str(), "https://example.org");
    EXPECT_EQ(state.paths.DefaultProgDir, GetSpecialFolder(-6) + "Vendor\\Tool\\");
    EXPECT_STREQ(state.paths.ProgFolderName.c_str(), "Tool");
    EXPECT_STREQ(state.paths.DataDir.c_str(), "Tool Data\\");
    EXPECT_STREQ(state.config.NoCopyExt.c_str(), "ini|");
    EXPECT_STREQ(state.paths.StartMenuName.c_str(), "Vendor Tool");
    EXPECT_STREQ(state.config.ProgLink.c_str(), "Demo");
    EXPECT_EQ(state.paths.DesktopDefault, 1);
    EXPECT_STREQ(state.config.InstallData.c_str(), "AA");
    EXPECT_STREQ(state.config.ProgParameter.c_str(), "-x");
    EXPECT_FALSE(state.run.StartProg);  // 256 keeps only its low byte
    EXPECT_TRUE(state.run.Reboot);
    EXPECT_FALSE(state.config.NoUninstall);
    EXPECT_TRUE(state.config.StartMenu);
    EXPECT_STREQ(state.config.ScriptFile.c_str(), "setup.vbs");
}

// Precedence runs from command-line switches, to the remembered registry values, to setup.ini.
TEST_F(InstallSettingsTest, RememberedValuesComeBeforeSetupIniAndSwitchesBeforeBoth) {
    WriteText(scratch.path() / "setup.ini",
              "[Settings]\r\nDefaultDir=Tool\r\n[StartMenue]\r\nDefaultDir=Ini Menu\r\n[Task]\r\nDesktop=1\r\n");
    Remember("D:\\Earlier\\Tool\\", "Earlier Menu", "0");
    ReadInstallSettings(state);
    EXPECT_STREQ(state.paths.DefaultProgDir.c_str(), "D:\\Earlier\\Tool\\");
    EXPECT_STREQ(state.paths.ProgFolderName.c_str(), "Tool");
    EXPECT_STREQ(state.paths.StartMenuName.c_str(), "Earlier Menu");
    EXPECT_EQ(state.paths.DesktopDefault, 0);  // a remembered "0" beats Desktop=1

    // The second call reads everything again into the same state, so only the switches differ from
    // the first pass.
    state.switches.ProgDirArg = "D:\\Other";
    state.switches.StartMenuArg = "Switch Menu";
    ReadInstallSettings(state);
    EXPECT_STREQ(state.paths.DefaultProgDir.c_str(), "D:\\Other");  // no backslash added here
    EXPECT_STREQ(state.paths.StartMenuName.c_str(), "Switch Menu");
}

// With no setup.ini and no remembered key, empty directory settings still get the added backslash:
// DataDir becomes "\\".
TEST_F(InstallSettingsTest, DefaultsWithoutAnything) {
    ReadInstallSettings(state);
    EXPECT_EQ(state.paths.DefaultProgDir, GetSpecialFolder(-6) + "\\");
    EXPECT_STREQ(state.paths.ProgFolderName.c_str(), "");
    EXPECT_STREQ(state.paths.DataDir.c_str(), "\\");
    EXPECT_STREQ(state.paths.StartMenuName.c_str(), "");
    EXPECT_STREQ(state.config.ProgLink.c_str(), "Demo");
    EXPECT_EQ(state.paths.DesktopDefault, 0);
    EXPECT_FALSE(state.config.StartMenu);
}

TEST_F(InstallSettingsTest, RememberInstallationWritesTheFourValues) {
    state.paths.InstallDir = "D:\\Tool\\";
    state.paths.DataDir = "D:\\Tool\\Data\\";
    state.paths.StartMenuName = "Vendor\\Tool";
    // The true argument becomes the DesktopIcon value "1". The call also stores the product key on
    // the state.
    RememberInstallation(state, true);
    Str key = ProductKeyOf(state.config.GUID);
    EXPECT_EQ(state.paths.ProductKey, key);
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, key, "InstallDir").c_str(), "D:\\Tool\\");
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, key, "DataDir").c_str(), "D:\\Tool\\Data\\");
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, key, "StartMenu").c_str(), "Vendor\\Tool");
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, key, "DesktopIcon").c_str(), "1");

    SetupState anonymous;  // no GUID: nothing is written
    anonymous.paths.InstallDir = "E:\\";
    RememberInstallation(anonymous, false);
    // A missing value reads as empty, so this holds as long as no write reached this key.
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, "SOFTWARE\\Quillbox\\", "InstallDir").c_str(), "");
}

// Strings of up to 254 characters read back in full. A 255-character value reads as empty, the
// same as a value that does not exist.
TEST(Registry, LongValuesReadAsEmpty) {
    const char* key = "Software\\QbRegistryTest";
    RegistryWriteString(HKEY_CURRENT_USER, key, "v254", Str(std::string(254, 'x').c_str()));
    RegistryWriteString(HKEY_CURRENT_USER, key, "v255", Str(std::string(255, 'x').c_str()));
    EXPECT_EQ(RegistryReadString(HKEY_CURRENT_USER, key, "v254").size(), 254u);
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, key, "v255").c_str(), "");
    EXPECT_STREQ(RegistryReadString(HKEY_CURRENT_USER, key, "missing").c_str(), "");
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
}

}  // namespace
