// Installs a small product with the real setup program and /Q, then checks the machine: files and
// their times, the data directory, shortcuts, registry values, uninstall.dat, the updater's
// language file, what the last user task saw, and the workspace gone.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "pack_writer.h"
#include "paths/special_folders.h"
#include "test_support.h"
#include "windows_support.h"
#include "window_driver.h"

namespace {

fs::path BuildDir() { return TestFolder().parent_path(); }

const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const uint64_t kReadmeTime = 0x01D5A1B2C0000000ull - 0x01D5A1B2C0000000ull % 10000000;

// The package of the product's files, with the time of the readme that the test checks.
std::vector<uint8_t> ProductPackageOf(const fs::path& folder) {
    return PackageOf(folder, 0, [](std::vector<PackSource>& sources) {
        for (PackSource& source : sources)
            if (source.name == "docs\\readme.txt") source.creation = source.lastWrite = kReadmeTime;
    });
}

// The local date as yyyymmdd.
std::string Today() {
    SYSTEMTIME today;
    GetLocalTime(&today);
    char text[16];
    snprintf(text, sizeof text, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    return text;
}

class SilentInstall : public ::testing::Test {
protected:
    void SetUp() override {
        guid = "{0C0FFEE0-" + std::to_string(GetCurrentProcessId() % 10000 + 1000) + "-4000-8000-" +
               std::to_string(1000000000000ll + GetTickCount()) + "}";
        SetEnvironmentVariableA("QB_PROBE_LOG", (scratch.path() / "probe.log").string().c_str());
        desktop = GetSpecialFolder(0).c_str();
        programs = GetSpecialFolder(2).c_str();
    }
    void TearDown() override {
        SetEnvironmentVariableA("QB_PROBE_LOG", nullptr);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, (kUninstallKey + guid).c_str());
        std::error_code ignored;
        for (const char* name : {"Quill Notes.lnk", "Readme.lnk", ".lnk"}) fs::remove(desktop + name, ignored);
        fs::remove_all(programs + "Quill Test", ignored);
    }

    fs::path setupFolder() const { return scratch.path() / "setup"; }
    fs::path install() const { return scratch.path() / "Install"; }
    fs::path data() const { return scratch.path() / "Data"; }
    fs::path setupExe() const { return scratch.path() / "dist" / "QuillSetup.exe"; }

    // The product: program files, data files and the setup folder around them.
    void MakeProduct(const std::string& ini) {
        fs::path program = scratch.path() / "program", dataFiles = scratch.path() / "data-files";
        WriteText(program / "QuillNotes.exe", "MZ notes");
        WriteText(program / "docs" / "readme.txt", "Read me first.");
        WriteText(program / "app.ini", "[Defaults]\r\nShipped=1\r\n");
        WriteBytes(program / "lib" / "big.dll", RandomBytes(20000, 3));
        WriteText(program / "uninstall.dat", "[Settings]\r\nUninstallerVersion=2\r\n[Files]\r\nFile1=QuillNotes.exe\r\n");
        WriteText(dataFiles / "notes" / "welcome.txt", "Welcome");
        WriteBytes(setupFolder() / "setup.pck", ProductPackageOf(program));
        WriteBytes(setupFolder() / "data.pck", ProductPackageOf(dataFiles));
        WriteText(setupFolder() / "English.lng", "[Install]\r\nHelp = Hilfe \r\n");
        WriteText(setupFolder() / "English.upd", "[Updater]\r\nCheck=Check\r\n");
        fs::copy_file(BuildDir() / "tests" / "task_probe.exe", setupFolder() / "after.exe");
        WriteText(setupFolder() / "setup.vbs",
                  "Set files = CreateObject(\"Scripting.FileSystemObject\")\n"
                  "Set marker = files.CreateTextFile(qbDataDir & \"script.txt\", True)\n"
                  "marker.WriteLine qbProgDir & \"|\" & qbDataDir & \"|\" & qbSetupDir & \"|\" & qbStartMenuDir & \"|\" & qbGUID\n"
                  "marker.Close\n");
        WriteText(setupFolder() / "setup.ini", ini);
    }

    DWORD RunSetup(const std::string& arguments) {
        WriteSetupProgram(setupFolder(), setupExe());
        return FinishProcess(StartProcess("\"" + setupExe().string() + "\" " + arguments));
    }

    ScratchDir scratch;
    std::string guid, desktop, programs;
};

TEST_F(SilentInstall, InstallsTheProductEndToEnd) {
    MakeProduct("[Settings]\r\nLanguage=English.lng#9|\r\nProgExe=QuillNotes.exe\r\nDataDir=" + data().string() +
                "\r\nNoCopyExt=ini|\r\n[Info]\r\nTitel=Quill Notes\r\nVersion=1.2\r\nGUID=" + guid +
                "\r\nAuthor=Ann Author\r\nEMail=ann@example.org\r\nWeb=https://example.org\r\n"
                "[StartMenue]\r\nDefaultDir=Quill Test\r\nHelp=docs\\readme.txt\r\nURL=https://example.org/help\r\nUnistall=1\r\n"
                "[Task]\r\nDesktop=1\r\nStartMenu=1\r\nInstallData=AA\r\nProgParameter=--quiet\r\nScriptFile=setup.vbs\r\n"
                "[UserTask]\r\nAfterSetup=after.exe\r\nNumber=1\r\nTask1=0|Readme|docs\\readme.txt|-1||\r\n");
    WriteText(install() / "app.ini", "[Defaults]\r\nMine=1\r\n");  // an existing settings file is kept

    EXPECT_EQ(RunSetup("/Q \"/P:" + install().string() + "\""), 0u);
    std::string installDay = Today();

    // Program and data files, with the times of the package.
    EXPECT_EQ(ReadText(install() / "QuillNotes.exe"), "MZ notes");
    EXPECT_EQ(ReadText(install() / "docs" / "readme.txt"), "Read me first.");
    EXPECT_EQ(ReadBytes(install() / "lib" / "big.dll"), RandomBytes(20000, 3));
    EXPECT_EQ(ReadText(install() / "app.ini"), "[Defaults]\r\nMine=1\r\n");
    EXPECT_EQ(ReadText(data() / "notes" / "welcome.txt"), "Welcome");
    EXPECT_FALSE(fs::exists(install() / "notes"));
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    ASSERT_TRUE(GetFileAttributesExA((install() / "docs" / "readme.txt").string().c_str(), GetFileExInfoStandard, &attributes));
    EXPECT_EQ(((uint64_t)attributes.ftLastWriteTime.dwHighDateTime << 32) | attributes.ftLastWriteTime.dwLowDateTime,
              kReadmeTime);

    // The updater's texts for the chosen language.
    EXPECT_EQ(ReadText(install() / "qbIUpd" / "qbIUpdater.lng"), "[Updater]\r\nCheck=Check\r\n");

    // Shortcuts.
    std::string installDir = install().string() + "\\", menu = programs + "Quill Test\\";
    LinkFields desktopLink = ReadLink(desktop + "Quill Notes.lnk").value_or(LinkFields());
    EXPECT_EQ(desktopLink.target, installDir + "QuillNotes.exe");
    EXPECT_EQ(desktopLink.arguments, "--quiet");
    EXPECT_EQ(desktopLink.workingDirectory, installDir);
    EXPECT_EQ(desktopLink.iconFile, installDir + "QuillNotes.exe");
    EXPECT_EQ(desktopLink.iconIndex, 0);
    EXPECT_EQ(ReadLink(menu + "Quill Notes.lnk").value_or(LinkFields()).target, installDir + "QuillNotes.exe");
    EXPECT_EQ(ReadLink(menu + "Hilfe.lnk").value_or(LinkFields()).target, installDir + "docs\\readme.txt");
    EXPECT_EQ(ReadLink(menu + "Uninstall.lnk").value_or(LinkFields()).target, installDir + "Uninstall.exe");
    EXPECT_TRUE(fs::exists(menu + "Homepage.lnk"));
    EXPECT_FALSE(fs::exists(menu + "InternetUpdater.lnk"));
    EXPECT_EQ(ReadLink(desktop + "Readme.lnk").value_or(LinkFields()).target, installDir + "docs\\readme.txt");

    // The uninstall entry; nothing is remembered on the silent path.
    std::string key = kUninstallKey + guid;
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "DisplayName"), "Quill Notes  1.2");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "DisplayIcon"), installDir + "QuillNotes.exe");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "Publisher"), "Ann Author");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "URLInfoAbout"), "https://example.org");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "HelpLink"), "https://example.org");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "Contact"), "ann@example.org");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "UninstallString"), installDir + "uninstall.exe");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "QuietUninstallString"), "\"" + installDir + "uninstall.exe\" /Q");
    // What deployment tools read: the version, the folder, the size of the product's files in
    // kilobytes rounded up, the day of the installation, and no change or repair offered.
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "DisplayVersion"), "1.2");
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "InstallLocation"), installDir);
    uintmax_t packed = 0;
    for (const char* folder : {"program", "data-files"})
        for (const auto& item : fs::recursive_directory_iterator(scratch.path() / folder))
            if (item.is_regular_file()) packed += item.file_size();
    EXPECT_EQ(RegistryNumber(HKEY_LOCAL_MACHINE, key, "EstimatedSize"), (DWORD)((packed + 1023) / 1024));
    EXPECT_GT(packed % 1024, 0u) << "the product's size tests the rounding";
    EXPECT_EQ(RegistryValue(HKEY_LOCAL_MACHINE, key, "InstallDate"), installDay);
    EXPECT_EQ(RegistryNumber(HKEY_LOCAL_MACHINE, key, "NoModify"), 1u);
    EXPECT_EQ(RegistryNumber(HKEY_LOCAL_MACHINE, key, "NoRepair"), 1u);
    EXPECT_FALSE(RegistryValue(HKEY_CURRENT_USER, "SOFTWARE\\Quillbox\\" + guid, "InstallDir"));

    // uninstall.dat: the shipped groups stay, the setup's are merged in, in the canonical layout.
    std::string expected =
        "[Settings]\r\nUninstallerVersion = 2\r\nProgDir = " + installDir + "\r\nDataDir = " + data().string() +
        // The installation folder was there (it held app.ini); the setup made the data folder.
        "\\\r\nProgDirCreated = \r\nDataDirCreated = " + data().string() +
        "\\\r\nProgExe = QuillNotes.exe\r\nGUID = " + guid + "\r\nProgLink = Quill Notes\r\nStartMenu = " + menu +
        "\r\nDesktopIcon = " + desktop + "Quill Notes.lnk\r\nLoginAdmin = 0\r\nTitel = Quill Notes\r\nVersion = 1.2\r\nMutexString = \r\n"
        "[Files]\r\nFile1 = QuillNotes.exe\r\n"
        "[Language]\r\nTitel = uninstall Program\r\nMsg = Program files And registry entries will be removed.\r\n"
        "Version = Version\r\nUninstInfo = Remove the following Program from your computer:\r\n"
        "DelAll = Delete all(!) files in the directory (including user files).\r\n"
        "Error = Uninstalling Program Not possible.\r\nMutex = Close Program 'Quill Notes' first!|Then press OK!\r\n"
        "Status = Uninstalling completed.\r\nLogon = Login as administrator\r\nUser = Username:\r\n"
        "Password = Password:\r\nRQ_Titel = Error - Login\r\nRQ_Msg = Login failed.\r\nOK = OK\r\nCancel = Cancel\r\n"
        "Ready = Ready\r\nLogin = Login\r\n"
        "Running = Another setup or uninstaller of this program is running. Wait until it has ended.\r\n"
        "[StartMenu]\r\nProgram = " + menu + "Quill Notes.lnk\r\nAddExe = " + menu + ".lnk\r\nHelp = " + menu +
        "Hilfe.lnk\r\nHomepage = " + menu + "Homepage.lnk\r\nIUpdater = " + menu + "InternetUpdater.lnk\r\n"
        "Uninstall = " + menu + "Uninstall.lnk\r\n"
        "[StartProg]\r\nBeforeUninst = \r\nBeforeParam = \r\nAfterUninst = \r\nAfterParam = \r\n"
        "[UserTask]\r\nNumber = 1\r\nTask1 = 0|" + desktop + "Readme.lnk\r\n";
    EXPECT_EQ(ReadText(install() / "uninstall.dat"), expected);

    // The last user task saw the installation's folders; the workspace is gone.
    std::vector<ProbeRecord> records = ReadProbeLog(scratch.path() / "probe.log");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("InstallDir"), installDir);
    EXPECT_EQ(records[0].at("DataDir"), data().string() + "\\");
    EXPECT_FALSE(fs::exists(records[0].at("SetupTmpDir")));

    // The script ran last, with the constants of this installation.
    EXPECT_EQ(ReadText(data() / "script.txt"), installDir + "|" + data().string() + "\\|" +
                                                   records[0].at("SetupTmpDir") + "|" + menu + "|" + guid + "\r\n");
}

TEST_F(SilentInstall, SplitSetupTakesItsPackagesFromBesideTheProgram) {
    MakeProduct("[Settings]\r\nProgExe=QuillNotes.exe\r\nSplit=1\r\nDataDir=" + data().string() +
                "\r\n[Info]\r\nTitel=Quill Notes\r\nGUID=" + guid + "\r\n[Task]\r\nInstallData=AA\r\nNoUninstall=1\r\n");
    fs::create_directories(setupExe().parent_path());
    fs::rename(setupFolder() / "setup.pck", scratch.path() / "dist" / "QuillSetup.pcj");
    fs::rename(setupFolder() / "data.pck", scratch.path() / "dist" / "QuillSetup.dcj");
    EXPECT_EQ(RunSetup("/Q \"/P:" + install().string() + "\""), 0u);
    EXPECT_EQ(ReadText(install() / "QuillNotes.exe"), "MZ notes");
    EXPECT_EQ(ReadText(data() / "notes" / "welcome.txt"), "Welcome");
}

TEST_F(SilentInstall, MissingPiecesAndJunkDoNotStopTheRun) {
    // No data package, no language file, junk numbers, tasks with short or unknown fields.
    MakeProduct("[Settings]\r\nProgExe=QuillNotes.exe\r\nSplit=256\r\n[Info]\r\nTitel=Quill Notes\r\nGUID=" + guid +
                "\r\n[StartMenue]\r\nProgLink=\r\n[Task]\r\nDesktop=junk\r\nNoUninstall=0\r\nScriptFile=missing.vbs\r\n"
                "[UserTask]\r\nNumber=70000\r\nTask2=\r\nTask3=77|x\r\nTask4=5\r\nTask5=6|junk\r\nTask6=|\r\n");
    fs::remove(setupFolder() / "data.pck");
    EXPECT_EQ(RunSetup("/Q \"/P:" + install().string() + "\""), 0u);
    EXPECT_EQ(ReadText(install() / "QuillNotes.exe"), "MZ notes");
    // An empty ProgLink: no uninstall entry, but the uninstall data names the program after ProgExe.
    EXPECT_FALSE(RegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey + guid, "DisplayName"));
    std::string uninstallData = ReadText(install() / "uninstall.dat");
    EXPECT_NE(uninstallData.find("ProgLink = QuillNotes\r\n"), std::string::npos) << uninstallData;
    EXPECT_FALSE(fs::exists(install() / "qbIUpd"));
}

TEST_F(SilentInstall, NoUninstallSkipsEntryAndData) {
    MakeProduct("[Settings]\r\nProgExe=QuillNotes.exe\r\n[Info]\r\nTitel=Quill Notes\r\nGUID=" + guid +
                "\r\n[Task]\r\nNoUninstall=1\r\n");
    EXPECT_EQ(RunSetup("/Q \"/P:" + install().string() + "\""), 0u);
    EXPECT_EQ(ReadText(install() / "uninstall.dat"),
              "[Settings]\r\nUninstallerVersion=2\r\n[Files]\r\nFile1=QuillNotes.exe\r\n");
    EXPECT_FALSE(RegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey + guid, "DisplayName"));
    EXPECT_FALSE(fs::exists(desktop + "Quill Notes.lnk"));
}

// The regular files below `root` and their bytes, by path relative to it.
std::map<std::string, std::vector<uint8_t>> FilesOf(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& item : fs::recursive_directory_iterator(root))
        if (item.is_regular_file()) files[item.path().lexically_relative(root).string()] = ReadBytes(item.path());
    return files;
}

// However the product's packages travel, the same files are installed: carried raw inside the
// setup program and read where they lie there (the workspace holds no copy of them), carried as
// blocks and unpacked into the workspace first, or beside the setup program; and a package whose
// entries are all raw installs the same bytes as one whose entries are all blocks.
TEST_F(SilentInstall, EveryWayOfCarryingThePackagesInstallsTheSameFiles) {
    MakeProduct("");
    // A file larger than the reader's buffer (25 MB against 24 MB), so that its block decodes in pieces.
    const fs::path program = scratch.path() / "program";
    std::vector<uint8_t> large = SampleText(2u << 20);
    const std::vector<uint8_t> noise = RandomBytes(5u << 20, 4);
    large.insert(large.end(), noise.begin(), noise.end());
    for (int i = 0; i < 6; ++i) large.insert(large.end(), noise.begin(), noise.begin() + (3u << 20));
    WriteBytes(program / "lib" / "large.dat", large);
    const std::function<void(std::vector<PackSource>&)> AllRaw = [](std::vector<PackSource>& sources) {
        for (PackSource& source : sources) source.storeRaw = true;
    };
    const struct Way {
        const char* what;
        bool split, productPackagesRaw, entriesRaw;
    } ways[] = {
        {"inside, read where they lie", false, true, false},
        {"inside, entries raw", false, true, true},
        {"inside as blocks, unpacked into the workspace", false, false, false},
        {"beside the setup program", true, true, false},
    };
    std::map<std::string, std::vector<uint8_t>> first;
    for (size_t i = 0; i < sizeof ways / sizeof *ways; ++i) {
        const Way& way = ways[i];
        SCOPED_TRACE(way.what);
        const fs::path target = scratch.path() / ("Install" + std::to_string(i));
        const fs::path dataTarget = scratch.path() / ("Data" + std::to_string(i));
        WriteBytes(setupFolder() / "setup.pck", way.entriesRaw ? PackageOf(program, 0, AllRaw) : PackageOf(program));
        WriteBytes(setupFolder() / "data.pck",
                   PackageOf(scratch.path() / "data-files", 0, way.entriesRaw ? AllRaw : nullptr));
        WriteText(setupFolder() / "setup.ini", "[Settings]\r\nProgExe=QuillNotes.exe\r\nDataDir=" + dataTarget.string() +
                                                   (way.split ? "\r\nSplit=1" : "") + "\r\n[Info]\r\nTitel=Quill Notes\r\nGUID=" +
                                                   guid + "\r\n[Task]\r\nInstallData=AA\r\nNoUninstall=1\r\n[UserTask]\r\nAfterSetup=after.exe\r\n");
        fs::create_directories(setupExe().parent_path());
        if (way.split) {
            fs::rename(setupFolder() / "setup.pck", scratch.path() / "dist" / "QuillSetup.pcj");
            fs::rename(setupFolder() / "data.pck", scratch.path() / "dist" / "QuillSetup.dcj");
        }
        WriteSetupProgram(setupFolder(), setupExe(), way.productPackagesRaw);
        ASSERT_EQ(FinishProcess(StartProcess("\"" + setupExe().string() + "\" /Q \"/P:" + target.string() + "\"")), 0u);

        // The files of both packages, the large one whole.
        std::map<std::string, std::vector<uint8_t>> files = FilesOf(target);
        for (const auto& file : FilesOf(dataTarget)) files["data\\" + file.first] = file.second;
        EXPECT_TRUE(files["lib\\large.dat"] == large);
        EXPECT_EQ(ReadText(dataTarget / "notes" / "welcome.txt"), "Welcome");
        if (first.empty()) first = files;
        EXPECT_TRUE(files == first);
        // The after-setup task saw the workspace: a copy of the packages only where they were blocks.
        const std::vector<ProbeRecord> records = ReadProbeLog(scratch.path() / "probe.log");
        ASSERT_EQ(records.size(), i + 1);
        const std::string workspace = records.back().at("files");
        const bool copied = !way.split && !way.productPackagesRaw;
        EXPECT_EQ(workspace.find("setup.pck|") != std::string::npos, copied) << workspace;
        EXPECT_EQ(workspace.find("data.pck|") != std::string::npos, copied) << workspace;
        fs::remove(scratch.path() / "dist" / "QuillSetup.pcj");
        fs::remove(scratch.path() / "dist" / "QuillSetup.dcj");
    }
}

}  // namespace
