// Damaged, lying and misconfigured setups, run with the real setup program: each must end on its
// own within a bound, with its exit code, and leave the machine as it found it (or, where the run
// goes on, change only what it may). The setups are made from small files at the fastest level and
// damaged byte by byte after they are built.
#include <windows.h>
#include <psapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/journal.h"
#include "jc_compress.h"
#include "package/jc_decompress.h"
#include "package/pack_reader.h"
#include "integration/program_files.h"
#include "pack_writer.h"
#include "package_builder.h"
#include "paths/special_folders.h"
#include "test_support.h"
#include "window_driver.h"
#include "windows_support.h"
#include "wizard/wizard_ui.h"

namespace {

fs::path BuildDir() { return TestFolder().parent_path(); }
fs::path StubPath() { return BuildDir() / "setup.exe"; }
// The setup program that can be told that the user lacks administrator rights (QB_SEAM_ADMIN).
fs::path SeamStubPath() { return BuildDir() / "tests" / "setup_seams.exe"; }
fs::path ProbePath() { return BuildDir() / "tests" / "task_probe.exe"; }

const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kPendingRenames[] = L"PendingFileRenameOperations";
// A run takes about half a second under Wine, several at once on a busy machine; one that takes
// this long hangs or waits for somebody.
const DWORD kRunBoundMs = 30000;
// A run that decoded or wrote what a lying size claims would touch far more than this.
const SIZE_T kMemoryBound = 64u << 20;
// 2 GB is beyond every size a package may hold; the largest it may hold is one byte less.
const uint32_t k64MB = 64u << 20, k256MB = 256u << 20, k2GB = 0x80000000u, kLargestSize = 0x7FFFFFFFu;

// ---- Packages: building them and finding their parts -------------------------------------------

bool IsProductPackage(const std::string& name) { return name == "setup.pck" || name == "data.pck"; }

// The files below `folder` packed at the test level after `host`: a setup program when it is one,
// a package of its own when `host` is empty. A setup keeps the product's packages raw, as the
// authoring tool lays it out: their own checksums cover them.
std::vector<uint8_t> Packed(const fs::path& folder, std::vector<uint8_t> host = {}) {
    std::vector<PackSource> sources;
    std::string error;
    EXPECT_TRUE(CollectPackSources(folder.string(), sources, error)) << error;
    for (PackSource& source : sources) source.storeRaw = !host.empty() && IsProductPackage(source.name);
    std::vector<uint8_t> package;
    PackStats stats;
    EXPECT_TRUE(WritePackage(sources, (uint32_t)host.size(), kTestPackLevel, package, stats, error)) << error;
    host.insert(host.end(), package.begin(), package.end());
    return host;
}

std::vector<uint8_t> SetupOf(const fs::path& setupFolder, const fs::path& stub = StubPath()) {
    std::vector<uint8_t> program = ReadBytes(stub);
    EXPECT_FALSE(program.empty()) << stub;
    return Packed(setupFolder, program);
}

// One file entry whose stored bytes take room (not a file of a solid group after its first, which
// is stored in the block before): where they lie in the package and its record in the unpacked index.
struct EntrySpan {
    std::string name;
    uint32_t size = 0;
    uint32_t storedSize = 0;
    size_t at = 0;
    size_t fieldsAt = 0;
};

// Where the parts of a package lie, read from its bytes as the format lays them out: the four
// trailer words at the end, the stored index before them, the entries' stored bytes in index order
// from the data start. Read independently of the setup's reader, which is what is under test.
struct Layout {
    size_t trailerAt = 0;
    size_t indexAt = 0;
    uint32_t indexSize = 0;
    uint32_t indexStoredSize = 0;
    uint32_t dataStart = 0;
    std::vector<uint8_t> index;
    std::vector<EntrySpan> files;

    const EntrySpan& Smallest() const {
        const EntrySpan* smallest = &files.at(0);
        for (const EntrySpan& file : files)
            if (file.storedSize < smallest->storedSize) smallest = &file;
        return *smallest;
    }
};

Layout LayoutOf(const std::vector<uint8_t>& package) {
    Layout layout;
    layout.trailerAt = package.size() - kPackTrailerSize;
    layout.indexSize = GetU32(package, layout.trailerAt);
    layout.indexStoredSize = GetU32(package, layout.trailerAt + 4);
    layout.dataStart = GetU32(package, layout.trailerAt + 8);
    layout.indexAt = layout.trailerAt - layout.indexStoredSize;
    const uint8_t* stored = package.data() + layout.indexAt;
    if (layout.indexStoredSize == layout.indexSize) {
        layout.index.assign(stored, stored + layout.indexSize);
    } else {
        layout.index.resize(layout.indexSize);
        EXPECT_EQ(JcDecompress(stored, layout.indexStoredSize, layout.index.data(), layout.indexSize), layout.indexSize);
    }
    size_t at = 4, data = layout.dataStart;
    for (uint32_t count = GetU32(layout.index, 0); count > 0; --count) {
        size_t nameEnd = at;
        while (layout.index[nameEnd] != 0) ++nameEnd;
        EntrySpan entry;
        entry.name.assign((const char*)&layout.index[at], nameEnd - at);
        entry.fieldsAt = nameEnd + 1;
        uint32_t kind = GetU32(layout.index, entry.fieldsAt);
        entry.size = GetU32(layout.index, entry.fieldsAt + 4);
        entry.storedSize = GetU32(layout.index, entry.fieldsAt + 8);
        entry.at = data;
        if (kind == kPackFile && entry.size != 0 && entry.storedSize != 0) {
            layout.files.push_back(entry);
            data += entry.storedSize;
        }
        at = entry.fieldsAt + kPackRecordFixedSize;
    }
    return layout;
}

// The package with the record of `entry` claiming another unpacked size; the index is encoded
// anew, so its own checksum holds and only the claim is false. With `blockToo` the entry's block
// header claims the same size, so that the lie holds together up to the decoding.
std::vector<uint8_t> WithSizeClaim(const std::vector<uint8_t>& package, const EntrySpan& entry, uint32_t claim,
                                   bool blockToo) {
    Layout layout = LayoutOf(package);
    std::vector<uint8_t> index = layout.index;
    SetU32(index, entry.fieldsAt + 4, claim);
    std::vector<uint8_t> block = JcCompress(index.data(), (uint32_t)index.size(), kTestPackLevel);
    EXPECT_NE(block.size(), index.size()) << "the forged index would read back as raw bytes";
    std::vector<uint8_t> forged(package.begin(), package.begin() + layout.indexAt);
    forged.insert(forged.end(), block.begin(), block.end());
    forged.insert(forged.end(), package.begin() + layout.trailerAt, package.end());
    SetU32(forged, forged.size() - kPackTrailerSize + 4, (uint32_t)block.size());
    if (blockToo) SetU32(forged, entry.at + 2, claim);
    return forged;
}

// A way to damage a package, applied to its bytes where the package's own layout says.
struct Damage {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> apply;
};

void Flip(std::vector<uint8_t>& bytes, size_t at) { bytes.at(at) ^= 0xFF; }

// The middle of a block's code stream: past its header, and a whole word before its end, whose
// last bits may be padding.
size_t InsideBlock(size_t at, uint32_t storedSize) { return at + kJcHeaderSize + (storedSize - kJcHeaderSize - 4) / 2; }

size_t InsideBlock(const EntrySpan& entry) {
    EXPECT_NE(entry.storedSize, entry.size) << entry.name << " is stored raw: no checksum covers it";
    return InsideBlock(entry.at, entry.storedSize);
}

// The trailer claims `claim` for the unpacked index; with `blockToo` the index block's header
// claims it as well.
Damage IndexClaims(const char* name, uint32_t claim, bool blockToo) {
    return {name, [claim, blockToo](std::vector<uint8_t>& p) {
                Layout layout = LayoutOf(p);
                SetU32(p, layout.trailerAt, claim);
                if (blockToo) SetU32(p, layout.indexAt + 2, claim);
            }};
}

// The smallest entry claims `claim` (see WithSizeClaim).
Damage EntryClaims(const char* name, uint32_t claim, bool blockToo) {
    return {name, [claim, blockToo](std::vector<uint8_t>& p) {
                p = WithSizeClaim(p, LayoutOf(p).Smallest(), claim, blockToo);
            }};
}

const Damage kNoDamage = {"nothing damaged", nullptr};
const Damage kCutInTrailer = {"cut inside the trailer", [](std::vector<uint8_t>& p) { p.resize(p.size() - 6); }};
const Damage kCutInIndex = {"cut inside the index", [](std::vector<uint8_t>& p) {
                                Layout layout = LayoutOf(p);
                                p.resize(layout.indexAt + layout.indexStoredSize / 2);
                            }};
const Damage kCutInLastEntry = {"cut inside the last entry's data", [](std::vector<uint8_t>& p) {
                                    const EntrySpan& last = LayoutOf(p).files.back();
                                    p.resize(last.at + last.storedSize / 2);
                                }};
const Damage kFlipInLastBlock = {"byte flipped in the last entry stored as a block", [](std::vector<uint8_t>& p) {
                                     std::vector<EntrySpan> files = LayoutOf(p).files;
                                     while (files.back().storedSize == files.back().size) files.pop_back();
                                     Flip(p, InsideBlock(files.back()));
                                 }};
const Damage kFlipInIndex = {"byte flipped in the index", [](std::vector<uint8_t>& p) {
                                 Layout layout = LayoutOf(p);
                                 EXPECT_NE(layout.indexStoredSize, layout.indexSize) << "the index is stored raw";
                                 Flip(p, InsideBlock(layout.indexAt, layout.indexStoredSize));
                             }};
const Damage kIndexClaims64MB = IndexClaims("index claims 64 MB behind a small block", k64MB, false);
const Damage kIndexAndBlockClaim64MB = IndexClaims("index and its block header claim 64 MB", k64MB, true);
const Damage kEntryClaims2GB = EntryClaims("smallest entry claims 2 GB", k2GB, false);
const Damage kEntryClaims256MB = EntryClaims("smallest entry claims 256 MB", k256MB, false);
const Damage kEntryAndBlockClaim256MB = EntryClaims("smallest entry and its block header claim 256 MB", k256MB, true);
const Damage kEntryAndBlockClaimLargest =
    EntryClaims("smallest entry and its block header claim 2 GB less a byte", kLargestSize, true);

// ---- The machine: what a run may change, and watching the runs ----------------------------------

std::string Lower(std::string text) {
    for (char& c : text) c = (char)tolower((unsigned char)c);
    return text;
}

std::string Folder(int32_t id) {
    std::string folder = GetSpecialFolder(id).c_str();
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::vector<std::string> SubkeysOf(HKEY root, const std::string& key) {
    std::vector<std::string> names;
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &opened) != ERROR_SUCCESS) return names;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(opened);
    return names;
}

// The raw value of the renames that wait for the next start; nothing when there is none.
std::optional<std::vector<BYTE>> PendingRenamesValue() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD size = 0, type = 0;
    std::optional<std::vector<BYTE>> value;
    if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        value.emplace(size);
        if (RegQueryValueExW(key, kPendingRenames, nullptr, &type, value->data(), &size) != ERROR_SUCCESS)
            value.reset();
    }
    RegCloseKey(key);
    return value;
}

// The renames in lower case, each string of the list on a line of its own (the paths are ASCII).
std::string PendingRenames() {
    std::string text;
    std::optional<std::vector<BYTE>> value = PendingRenamesValue();
    if (!value) return text;
    for (size_t i = 0; i + 1 < value->size(); i += 2) text += (*value)[i] ? (char)(*value)[i] : '\n';
    return Lower(text);
}

void RestorePendingRenames(const std::optional<std::vector<BYTE>>& value) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (value)
        RegSetValueExW(key, kPendingRenames, 0, REG_MULTI_SZ, value->data(), (DWORD)value->size());
    else
        RegDeleteValueW(key, kPendingRenames);
    RegCloseKey(key);
}

// What a run could change: every file and folder below the temporary folder (the cases' folders
// and the workspaces), in Program Files, on the drive's root, on the desktops and in the Programs
// menus; the products registered for removal and those remembered; the renames waiting for the
// next start. Item -> fingerprint.
using Observation = std::map<std::string, std::string>;

void ObserveFolder(Observation& seen, const fs::path& folder, bool recursive) {
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error)) return;
    auto note = [&seen](const fs::directory_entry& item) {
        std::error_code ignored;
        std::string fingerprint = "folder";
        if (!item.is_directory(ignored))
            fingerprint = std::to_string(item.file_size(ignored)) + " bytes, written " +
                          std::to_string(item.last_write_time(ignored).time_since_epoch().count());
        seen[item.path().lexically_normal().string()] = fingerprint;
    };
    if (recursive) {
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
            note(*it);
    } else {
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) note(*it);
    }
}

const char kPendingRenamesItem[] = "pending renames";

Observation Observe() {
    Observation seen;
    ObserveFolder(seen, fs::temp_directory_path(), true);
    ObserveFolder(seen, Folder(kFolderProgramFiles), true);
    ObserveFolder(seen, "C:\\Program Files (x86)", true);
    ObserveFolder(seen, "C:\\", false);
    for (int32_t id : {(int32_t)kFolderDesktop, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY})
        ObserveFolder(seen, Folder(id), false);
    for (SpecialFolderId id : {kFolderPrograms, kFolderCommonPrograms}) ObserveFolder(seen, Folder(id), true);
    // With the command that it runs: a run may also register over an entry that is already there.
    for (const std::string& key : SubkeysOf(HKEY_LOCAL_MACHINE, kUninstallKey)) {
        std::string path = kUninstallKey + "\\" + key;
        seen["HKLM\\" + path] = RegistryValue(HKEY_LOCAL_MACHINE, path, "UninstallString").value_or("no command");
    }
    for (const std::string& key : SubkeysOf(HKEY_CURRENT_USER, "Software\\Quillbox"))
        seen["HKCU\\Software\\Quillbox\\" + key] = "key";
    seen[kPendingRenamesItem] = PendingRenames();
    return seen;
}

bool IsBelow(const std::string& item, const std::vector<std::string>& places) {
    std::string lowerItem = Lower(item);
    for (const std::string& place : places) {
        std::string lowerPlace = Lower(fs::path(place).lexically_normal().string());
        if (lowerItem == lowerPlace || lowerItem.rfind(lowerPlace + "\\", 0) == 0) return true;
    }
    return false;
}

// What changed between the two observations outside `allowed` (folders and keys): "+" added,
// "-" removed, "~" changed.
std::vector<std::string> ChangesOutside(const Observation& before, const Observation& after,
                                        const std::vector<std::string>& allowed) {
    std::vector<std::string> changes;
    for (const auto& [item, fingerprint] : after) {
        if (IsBelow(item, allowed)) continue;
        auto earlier = before.find(item);
        if (earlier == before.end())
            changes.push_back("+" + item + " (" + fingerprint + ")");
        else if (earlier->second != fingerprint)
            changes.push_back("~" + item + " (" + earlier->second + " -> " + fingerprint + ")");
    }
    for (const auto& [item, fingerprint] : before)
        if (!after.count(item) && !IsBelow(item, allowed)) changes.push_back("-" + item);
    return changes;
}

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// How a program ran: the error that kept it from starting, its exit code, whether it ended within
// the bound, the peak of its working set and the captions of the visible windows that it showed.
struct Watched {
    DWORD startError = 0;
    DWORD exitCode = 999;
    bool ended = false;
    SIZE_T peakWorkingSet = 0;
    std::set<std::string> windows;
};

struct Running {
    HANDLE process = nullptr;
    DWORD id = 0;
    DWORD start = 0;
    Watched watched;
};

BOOL CALLBACK NoteWindow(HWND window, LPARAM context) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    for (Running& run : *(std::vector<Running>*)context)
        if (run.process && run.id == owner && IsWindowVisible(window))
            run.watched.windows.insert("\"" + TextOf(window) + "\"");
    return TRUE;
}

void NotePeak(Running& run) {
    PROCESS_MEMORY_COUNTERS counters = {};
    if (GetProcessMemoryInfo(run.process, &counters, sizeof counters))
        run.watched.peakWorkingSet = std::max(run.watched.peakWorkingSet, counters.PeakWorkingSetSize);
}

// Runs the programs, a few side by side, each until it ends or reaches the bound; then it is
// ended, so that a run that hangs fails its case instead of blocking the test.
std::vector<Watched> RunWatched(const std::vector<std::string>& commandLines) {
    const size_t kSideBySide = 6;
    std::vector<Running> runs(commandLines.size());
    for (size_t next = 0, active = 0; next < runs.size() || active > 0; Sleep(20)) {
        for (; active < kSideBySide && next < runs.size(); ++next) {
            Running& run = runs[next];
            run.process = StartProcess(commandLines[next]);
            if (!run.process) run.watched.startError = GetLastError();
            run.id = run.process ? GetProcessId(run.process) : 0;
            run.start = GetTickCount();
            active += run.process != nullptr;
        }
        EnumWindows(NoteWindow, (LPARAM)&runs);
        for (Running& run : runs) {
            if (!run.process) continue;
            NotePeak(run);
            run.watched.ended = WaitForSingleObject(run.process, 0) == WAIT_OBJECT_0;
            if (run.watched.ended) {
                GetExitCodeProcess(run.process, &run.watched.exitCode);
            } else if (GetTickCount() - run.start >= kRunBoundMs) {
                TerminateProcess(run.process, 999);
                WaitForSingleObject(run.process, 5000);
            } else {
                continue;
            }
            CloseHandle(run.process);
            run.process = nullptr;
            --active;
        }
    }
    std::vector<Watched> watched;
    for (const Running& run : runs) watched.push_back(run.watched);
    return watched;
}

// ---- The fixture ---------------------------------------------------------------------------------

// One product as a case installs it, with folders and a GUID of its own, so that cases can run
// side by side and a change shows which case made it.
struct Product {
    fs::path root;
    std::string guid;

    fs::path install() const { return root / "Install"; }
    fs::path data() const { return root / "Data"; }
    fs::path setupFolder() const { return root / "setup"; }
    fs::path setupExe() const { return root / "dist" / "Quill Setup.exe"; }
    fs::path sidePrograms() const { return root / "dist" / "Quill Setup.pcj"; }
    fs::path sideData() const { return root / "dist" / "Quill Setup.dcj"; }
    // A file that stands where a folder is wanted.
    fs::path taken() const { return root / "taken"; }
    std::string key() const { return kUninstallKey + "\\" + guid; }
    bool Registered() const { return RegistryValue(HKEY_LOCAL_MACHINE, key(), "DisplayName").has_value(); }
    std::string UninstallData() const { return ReadText(install() / "uninstall.dat"); }
    // What an installation of this product may change.
    std::vector<std::string> Places() const { return {install().string(), data().string(), "HKLM\\" + key()}; }

    // setup.ini of the product installed into install() with its data in data(); the arguments add
    // keys to their groups.
    std::string Ini(const std::string& settings = "", const std::string& task = "",
                    const std::string& userTask = "") const {
        return "[Settings]\r\nProgExe=Quill.exe\r\nDefaultDir=" + install().string() + "\r\nDataDir=" +
               data().string() + "\r\n" + settings + "[Info]\r\nTitel=Quill Check\r\nGUID=" + guid +
               "\r\n[Task]\r\nInstallData=AA\r\n" + task + "[UserTask]\r\n" + userTask;
    }
};

// One run of a batch: the product's setup program, already written, run with these arguments.
struct Launch {
    std::string name;
    const Product* product;
    std::string arguments;
    DWORD exitCode;
    // Folders and keys that the run may change; nothing else may change.
    std::vector<std::string> mayChange;
};

class Integrity : public ::testing::Test {
protected:
    void SetUp() override {
        pendingRenames = PendingRenamesValue();
        WriteBytes(program() / "Quill.exe", SampleText(3000));
        WriteBytes(program() / "docs" / "guide.txt", SampleText(2000));
        WriteText(program() / "license.txt", "Quill Check may be used and passed on by anyone.\r\n");
        WriteBytes(dataFiles() / "notes" / "welcome.txt", SampleText(1000));
        programPackage = Packed(program());
        dataPackage = Packed(dataFiles());
    }
    void TearDown() override {
        for (const char* name : {"QB_SEAM_ADMIN", "QB_PROBE_LOG"}) SetEnvironmentVariableA(name, nullptr);
        for (const Product& product : products) RegDeleteKeyA(HKEY_LOCAL_MACHINE, product.key().c_str());
        RestorePendingRenames(pendingRenames);
    }

    fs::path program() const { return scratch.path() / "program"; }
    fs::path dataFiles() const { return scratch.path() / "data-files"; }

    const Product& NewProduct() {
        Product product;
        product.root = scratch.path() / ("case-" + std::to_string(products.size()));
        product.guid = "{0C0FFEE1-" + std::to_string(GetCurrentProcessId() % 10000 + 1000) + "-4000-8000-" +
                       std::to_string(1000000000000ll + GetTickCount() + products.size()) + "}";
        WriteText(product.taken(), "a file, not a folder");
        products.push_back(product);
        return products.back();
    }

    // The product's setup folder with this setup.ini and the product's packages as given (none
    // when empty); the setup program made from it.
    std::vector<uint8_t> MakeSetup(const Product& product, const std::string& ini,
                                   const std::vector<uint8_t>& programs, const std::vector<uint8_t>& dataFilesPackage,
                                   const fs::path& stub = StubPath()) {
        fs::path folder = product.setupFolder();
        WriteText(folder / "setup.ini", ini);
        WriteText(folder / "readme.txt", "Quill Check setup.\r\n");
        WriteBytes(folder / "extra.txt", SampleText(500));
        if (!programs.empty()) WriteBytes(folder / "setup.pck", programs);
        if (!dataFilesPackage.empty()) WriteBytes(folder / "data.pck", dataFilesPackage);
        return SetupOf(folder, stub);
    }

    // Runs the batch of silent runs and checks what every case has: it ended within the bound with
    // its code, showed no window, kept its memory bounded, and nothing changed outside what the
    // cases may change.
    void RunBatch(const std::vector<Launch>& launches) {
        std::vector<std::string> commandLines, mayChange;
        for (const Launch& launch : launches) {
            commandLines.push_back(Quoted(launch.product->setupExe()) + " " + launch.arguments);
            mayChange.insert(mayChange.end(), launch.mayChange.begin(), launch.mayChange.end());
        }
        Observation before = Observe();
        std::vector<Watched> watched = RunWatched(commandLines);
        EXPECT_EQ(ChangesOutside(before, Observe(), mayChange), std::vector<std::string>{});
        for (size_t i = 0; i < launches.size(); ++i) {
            SCOPED_TRACE(launches[i].name);
            EXPECT_EQ(watched[i].startError, 0u) << "did not start";
            EXPECT_TRUE(watched[i].ended) << "did not end within " << kRunBoundMs << " ms";
            EXPECT_EQ(watched[i].exitCode, launches[i].exitCode);
            EXPECT_EQ(watched[i].windows, std::set<std::string>{}) << "a silent run showed windows";
            EXPECT_LT(watched[i].peakWorkingSet, kMemoryBound);
        }
    }

    // A damaged setup ends with exit 2 and changes nothing; the intact one, the control, installs.
    static Launch DamageCase(const std::string& name, const Product& product, bool damaged) {
        return {name, &product, "/Q", damaged ? 2u : 0u, damaged ? std::vector<std::string>{} : product.Places()};
    }
    void RunDamageCases(const std::vector<Launch>& launches) {
        RunBatch(launches);
        for (const Launch& launch : launches) {
            SCOPED_TRACE(launch.name);
            if (launch.exitCode == 0)
                ExpectInstalled(*launch.product);
            else
                ExpectNotInstalled(*launch.product);
        }
    }

    static void ExpectInstalled(const Product& product) {
        EXPECT_EQ(ReadBytes(product.install() / "Quill.exe"), SampleText(3000));
        EXPECT_EQ(ReadBytes(product.data() / "notes" / "welcome.txt"), SampleText(1000));
        EXPECT_TRUE(product.Registered());
    }

    static void ExpectNotInstalled(const Product& product) {
        EXPECT_FALSE(fs::exists(product.install()));
        EXPECT_FALSE(fs::exists(product.data()));
        EXPECT_FALSE(product.Registered());
    }

    ScratchDir scratch;
    std::deque<Product> products;
    std::vector<uint8_t> programPackage, dataPackage;
    std::optional<std::vector<BYTE>> pendingRenames;
};

// ---- The setup's own package ---------------------------------------------------------------------

TEST_F(Integrity, DamagedSetupPackageEndsTheRunBeforeAnythingIsInstalled) {
    const Damage damages[] = {
        kNoDamage,
        {"cut to the program alone", [](std::vector<uint8_t>& p) { p.resize(LayoutOf(p).dataStart); }},
        kCutInTrailer,
        kCutInIndex,
        kCutInLastEntry,
        {"cut inside the first entry's data",
         [](std::vector<uint8_t>& p) {
             const EntrySpan& first = LayoutOf(p).files.front();
             p.resize(first.at + first.storedSize / 2);
         }},
        kFlipInLastBlock,
        {"byte flipped in setup.ini's data",
         [](std::vector<uint8_t>& p) {
             for (const EntrySpan& entry : LayoutOf(p).files)
                 if (entry.name == "setup.ini") Flip(p, InsideBlock(entry));
         }},
        // Found when the product's files are checked, before the first is written.
        {"byte flipped in setup.pck, which is stored raw",
         [](std::vector<uint8_t>& p) {
             for (const EntrySpan& entry : LayoutOf(p).files)
                 if (entry.name == "setup.pck") Flip(p, entry.at + entry.storedSize / 2);
         }},
        kFlipInIndex,
        {"trailer magic gone", [](std::vector<uint8_t>& p) { Flip(p, p.size() - 1); }},
        {"index stored size beyond the file",
         [](std::vector<uint8_t>& p) { SetU32(p, LayoutOf(p).trailerAt + 4, (uint32_t)p.size() * 2); }},
        {"data start inside the index",
         [](std::vector<uint8_t>& p) {
             Layout layout = LayoutOf(p);
             SetU32(p, layout.trailerAt + 8, (uint32_t)layout.indexAt + 1);
         }},
        kIndexClaims64MB,
        kIndexAndBlockClaim64MB,
        kEntryClaims2GB,
        kEntryClaims256MB,
        kEntryAndBlockClaim256MB,
        kEntryAndBlockClaimLargest,
    };
    std::vector<Launch> launches;
    for (const Damage& damage : damages) {
        const Product& product = NewProduct();
        std::vector<uint8_t> setup = MakeSetup(product, product.Ini(), programPackage, dataPackage);
        if (damage.apply) damage.apply(setup);
        WriteBytes(product.setupExe(), setup);
        launches.push_back(DamageCase(damage.name, product, damage.apply != nullptr));
    }
    RunDamageCases(launches);
}

// ---- The product's packages: checked whole before the first file ------------------------------

TEST_F(Integrity, DamagedProductPackagesAreFoundBeforeTheFirstFile) {
    enum Place { kProgramsInside, kDataInside, kProgramsBeside, kDataBeside };
    const char* placeNames[] = {"setup.pck", "data.pck", ".pcj beside the setup", ".dcj beside the setup"};
    struct Case {
        Place place;
        Damage damage;
    } cases[] = {
        {kProgramsInside, kNoDamage},
        {kProgramsInside, kCutInTrailer},
        {kProgramsInside, kCutInIndex},
        {kProgramsInside, kCutInLastEntry},
        {kProgramsInside, kFlipInLastBlock},
        {kProgramsInside, kFlipInIndex},
        {kProgramsInside, kIndexClaims64MB},
        {kProgramsInside, kIndexAndBlockClaim64MB},
        {kProgramsInside, kEntryClaims2GB},
        {kProgramsInside, kEntryClaims256MB},
        {kProgramsInside, kEntryAndBlockClaim256MB},
        {kProgramsInside, kEntryAndBlockClaimLargest},
        // The data package is checked before the first program file is written, too.
        {kDataInside, kCutInLastEntry},
        {kDataInside, kFlipInLastBlock},
        {kDataInside, kEntryAndBlockClaim256MB},
        {kProgramsBeside, kNoDamage},
        {kProgramsBeside, kCutInLastEntry},
        {kProgramsBeside, kFlipInIndex},
        {kDataBeside, kFlipInLastBlock},
        {kDataBeside, kEntryClaims256MB},
    };
    std::vector<Launch> launches;
    for (const Case& c : cases) {
        const Product& product = NewProduct();
        std::vector<uint8_t> programs = programPackage, dataFilesPackage = dataPackage;
        bool programsDamaged = c.place == kProgramsInside || c.place == kProgramsBeside;
        if (c.damage.apply) c.damage.apply(programsDamaged ? programs : dataFilesPackage);
        if (c.place == kProgramsBeside || c.place == kDataBeside) {
            WriteBytes(product.setupExe(), MakeSetup(product, product.Ini("Split=1\r\n"), {}, {}));
            WriteBytes(product.sidePrograms(), programs);
            WriteBytes(product.sideData(), dataFilesPackage);
        } else {
            WriteBytes(product.setupExe(), MakeSetup(product, product.Ini(), programs, dataFilesPackage));
        }
        launches.push_back(
            DamageCase(std::string(placeNames[c.place]) + ": " + c.damage.name, product, c.damage.apply != nullptr));
    }
    RunDamageCases(launches);
}

// ---- Names that Windows cannot hold: refused before the first file --------------------------------

TEST_F(Integrity, NamesWindowsCannotHoldEndTheRunBeforeAnythingIsWritten) {
    const std::string longest(255, 'n');
    // Laid out by hand, as no check of the authoring tool would let them through; each behind a
    // good file, so that a check made while writing would leave that file behind.
    const struct {
        std::string name;
        bool inData;
        bool folder;
    } cases[] = {
        {"CON", false, false},
        {"con.txt", false, false},
        {"docs\\AUX", false, false},
        {"nul.dll", false, false},
        {"Prn.tar.gz", false, false},
        {"COM1.log", false, false},
        {"lpt9", false, false},
        {"CONIN$", false, false},
        {"conout$.txt", false, false},
        {"NUL .txt", false, false},
        {"LPT1\\", false, true},
        {"what?.txt", false, false},
        {"a<b.txt", false, false},
        {"a>b.txt", false, false},
        {"say \"hi\".txt", false, false},
        {"a|b.txt", false, false},
        {"star*.txt", false, false},
        {"file.txt:stream", false, false},
        {"tab\there.txt", false, false},
        {"readme.", false, false},
        {"readme ", false, false},
        {"docs \\guide.txt", false, false},
        {"docs\\" + longest + "n.txt", false, false},
        {"notes\\aux.txt", true, false},
        {"notes\\what?.txt", true, false},
        {"notes.\\", true, true},
        // The same name as the good file but for letter case: Windows would write one over the other.
        {"QUILL.EXE", false, false},
        {"Notes\\Welcome.TXT", true, false},
    };
    auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    auto withName = [&](const std::string& name, bool folder) {
        Item bad = FileItem(name, bytesOf("not for Windows"));
        if (folder) bad = {name, kPackDirectory};
        return bad;
    };
    std::vector<Launch> launches;
    for (const auto& c : cases) {
        const Product& product = NewProduct();
        std::vector<uint8_t> programs = programPackage, dataFilesPackage = dataPackage;
        if (c.inData)
            dataFilesPackage =
                BuildPackage({FileItem("notes\\welcome.txt", SampleText(1000)), withName(c.name, c.folder)}, true);
        else
            programs = BuildPackage({FileItem("Quill.exe", SampleText(3000), true), withName(c.name, c.folder)}, true);
        WriteBytes(product.setupExe(), MakeSetup(product, product.Ini(), programs, dataFilesPackage));
        launches.push_back(DamageCase(std::string(c.inData ? "data: " : "programs: ") + c.name, product, true));
    }
    // The names next to those, which Windows holds, install.
    const Product& control = NewProduct();
    const std::vector<std::string> lookalikes = {"CONSOLE.txt", "COM10", "aux_notes.txt", "LPT.txt", "nul-log",
                                                 "docs\\.hidden"};
    std::vector<Item> items = {FileItem("Quill.exe", SampleText(3000), true)};
    for (const std::string& name : lookalikes) items.push_back(FileItem(name, bytesOf(name)));
    WriteBytes(control.setupExe(), MakeSetup(control, control.Ini(), BuildPackage(items, true), dataPackage));
    launches.push_back(DamageCase("names that Windows holds", control, false));
    RunDamageCases(launches);
    for (const std::string& name : lookalikes) EXPECT_EQ(ReadText(control.install() / name), name) << name;
}

// ---- No product, no usable folder ----------------------------------------------------------------

TEST_F(Integrity, MissingPackageOrProductEndsTheRunWithItsCode) {
    std::string garbage = ReadText(program() / "docs" / "guide.txt");
    for (char& c : garbage) c = (char)(c * 7 + 1);
    struct Case {
        const char* name;
        // Returns setup.ini's text for the product; nothing: no setup.ini in the setup package.
        std::function<std::optional<std::string>(const Product&)> ini;
        bool programsInside;
        DWORD exitCode;
    } cases[] = {
        {"no setup.pck", [](const Product& p) { return p.Ini(); }, false, 2},
        {"split without its .pcj", [](const Product& p) { return p.Ini("Split=1\r\n"); }, false, 2},
        {"no setup.ini", [](const Product&) { return std::nullopt; }, true, 3},
        {"empty setup.ini", [](const Product&) { return ""; }, true, 3},
        {"garbage setup.ini", [&](const Product&) { return garbage; }, true, 3},
        // Without a folder either: a run that went on would install into Program Files.
        {"setup.ini without ProgExe",
         [](const Product& p) { return "[Info]\r\nTitel=Quill Check\r\nGUID=" + p.guid + "\r\n"; }, true, 3},
        {"empty ProgExe",
         [](const Product& p) { return "[Settings]\r\nProgExe=\r\n[Info]\r\nGUID=" + p.guid + "\r\n"; }, true, 3},
    };
    std::vector<Launch> launches;
    for (const Case& c : cases) {
        const Product& product = NewProduct();
        std::optional<std::string> ini = c.ini(product);
        std::vector<uint8_t> programs = c.programsInside ? programPackage : std::vector<uint8_t>{};
        std::vector<uint8_t> setup = MakeSetup(product, ini.value_or(""), programs, {});
        if (!ini) {
            fs::remove(product.setupFolder() / "setup.ini");
            setup = SetupOf(product.setupFolder());
        }
        WriteBytes(product.setupExe(), setup);
        launches.push_back({c.name, &product, "/Q", c.exitCode, {}});
    }
    // The batch compares the uninstall entries too: a product without a name would be registered
    // under the placeholder title "--- unkown ---".
    RunBatch(launches);
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.name);
        ExpectNotInstalled(*launch.product);
    }
}

TEST_F(Integrity, UnusableInstallationFolderIsRefusedBeforeAnythingIsWritten) {
    using PathOf = std::function<std::string(const Product&)>;
    auto fixed = [](const std::string& path) -> PathOf { return [path](const Product&) { return path; }; };
    auto installDirWith = [](const char* tail) -> PathOf {
        return [tail](const Product& p) { return p.install().string() + tail; };
    };
    // A path of `length` characters in the product's folder; the setup adds a backslash.
    auto ofLength = [](size_t length) -> PathOf {
        return [length](const Product& p) {
            std::string path = (p.root / "long-").string();
            return path + std::string(length - path.size(), 'x');
        };
    };
    PathOf taken = [](const Product& p) { return p.taken().string(); };
    PathOf dataDir = [](const Product& p) { return p.data().string(); };
    std::string programFiles = Folder(kFolderProgramFiles);
    struct Case {
        const char* name;
        PathOf installDir;  // given with /P:
        PathOf dataDir;
        DWORD exitCode;
    } cases[] = {
        {"drive root", fixed("C:\\"), dataDir, 4},
        {"share root", fixed("\\\\server\\share"), dataDir, 4},
        {"Program Files", fixed(programFiles), dataDir, 4},
        {"Program Files in other letter case", fixed(Lower(programFiles)), dataDir, 4},
        {"Program Files reached through ..", fixed(programFiles + "\\Quill\\.."), dataDir, 4},
        {"Windows", fixed(Folder(kFolderWindows)), dataDir, 4},
        {"System", fixed(Folder(kFolderSystem)), dataDir, 4},
        {"the profile", fixed(Folder(CSIDL_PROFILE)), dataDir, 4},
        {"Desktop", fixed(Folder(kFolderDesktop)), dataDir, 4},
        {"Documents", fixed(Folder(kFolderDocuments)), dataDir, 4},
        {"Programs", fixed(Folder(kFolderPrograms)), dataDir, 4},
        {"300 characters", ofLength(300), dataDir, 4},
        {"201 characters with its backslash", ofLength(200), dataDir, 4},
        {"200 characters with its backslash", ofLength(199), dataDir, 0},
        {"with |", installDirWith("|x"), dataDir, 4},
        {"with <", installDirWith("<x"), dataDir, 4},
        {"with ?", installDirWith("\\x?"), dataDir, 4},
        {"with *", installDirWith("\\*"), dataDir, 4},
        {"with a stream colon", installDirWith(":x"), dataDir, 4},
        {"a file in its place", taken, dataDir, 4},
        {"data folder the drive root", installDirWith(""), fixed("C:\\"), 4},
        {"data folder Windows", installDirWith(""), fixed(Folder(kFolderWindows)), 4},
        {"data folder with a file in its place", installDirWith(""), taken, 4},
        // Usable, but it cannot be made; a user without administrator rights is not offered a login.
        {"below a file", [](const Product& p) { return (p.taken() / "Quill").string(); }, dataDir, 4},
    };
    SetEnvironmentVariableA("QB_SEAM_ADMIN", "never");
    std::vector<Launch> launches;
    std::vector<std::string> installDirs;
    for (const Case& c : cases) {
        const Product& product = NewProduct();
        std::string installDir = c.installDir(product), dataDir = c.dataDir(product);
        std::string ini = "[Settings]\r\nProgExe=Quill.exe\r\nDataDir=" + dataDir +
                          "\r\n[Info]\r\nTitel=Quill Check\r\nGUID=" + product.guid + "\r\n[Task]\r\nInstallData=AA\r\n";
        WriteBytes(product.setupExe(), MakeSetup(product, ini, programPackage, dataPackage, SeamStubPath()));
        std::vector<std::string> mayChange;
        if (c.exitCode == 0) mayChange = {installDir, dataDir, "HKLM\\" + product.key()};
        launches.push_back({std::string(c.name) + ": " + installDir + " / " + dataDir, &product,
                            "/Q \"/P:" + installDir + "\"", c.exitCode, mayChange});
        installDirs.push_back(installDir);
    }
    RunBatch(launches);
    for (size_t i = 0; i < launches.size(); ++i) {
        SCOPED_TRACE(launches[i].name);
        bool usable = launches[i].exitCode == 0;
        EXPECT_EQ(launches[i].product->Registered(), usable);
        std::error_code invalidName;
        EXPECT_EQ(fs::exists(installDirs[i] + "\\Quill.exe", invalidName), usable);
    }
}

// ---- Questions under /Q --------------------------------------------------------------------------

TEST_F(Integrity, SilentRunAnswersEveryQuestionItself) {
    std::string mutexName = "QbIntegrity" + std::to_string(GetCurrentProcessId());
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    std::string extension = "qbi" + std::to_string(GetCurrentProcessId() % 100000);
    auto copied = [](const Product& p) { return p.install() / "extras" / "copied.txt"; };
    std::string copyTask = "Number=1\r\nTask1=5|copied.txt|extra.txt|%InstallDir%extras\\|1\r\n";
    // A program of the product's file name, running from elsewhere.
    fs::path running = scratch.path() / "running" / "Quill.exe";
    fs::path probeLog = scratch.path() / "probe.log";
    HANDLE product = nullptr;
    struct Case {
        const char* name;
        std::string task, userTask;
        std::function<void(const Product&)> prepare;
        DWORD exitCode;
        bool installs;
        std::function<void(const Product&)> check;
    } cases[] = {
        {"product running (its mutex is held)", "MutexString=" + mutexName + "\r\n", "", nullptr, 6, false, nullptr},
        {"BeforeSetup missing", "", "BeforeSetup=missing.exe\r\n", nullptr, 2, false, nullptr},
        {"association asked for", "", "Number=1\r\nTask1=10|Quill.exe|" + extension + "|Quill note|-1||1\r\n",
         nullptr, 0, true,
         [&](const Product& p) {
             EXPECT_EQ(RegistryValue(HKEY_CLASSES_ROOT, "." + extension, ""), extension + "_auto_file");
             EXPECT_NE(p.UninstallData().find("Task1 = 10|" + extension + "|Quill.exe\r\n"), std::string::npos);
         }},
        {"copy task, target free", "", copyTask, nullptr, 0, true,
         [&](const Product& p) {
             EXPECT_EQ(ReadBytes(copied(p)), SampleText(500));
             EXPECT_NE(p.UninstallData().find("Task1 = 5|" + copied(p).string() + "\r\n"), std::string::npos);
         }},
        {"copy task, target already there", "", copyTask, [&](const Product& p) { WriteText(copied(p), "mine"); }, 0,
         true,
         [&](const Product& p) {
             EXPECT_EQ(ReadText(copied(p)), "mine");
             EXPECT_EQ(p.UninstallData().find("5|"), std::string::npos) << p.UninstallData();
         }},
        // The setup lacks a file it should carry: the installation fails and is undone.
        {"copy task, source missing", "", "Number=1\r\nTask1=5|copied.txt|missing.txt|%InstallDir%extras\\|1\r\n",
         nullptr, 9, false, nullptr},
        {"product running (a program of its file name)", "", "",
         [&](const Product&) {
             fs::create_directories(running.parent_path());
             fs::copy_file(ProbePath(), running, fs::copy_options::overwrite_existing);
             SetEnvironmentVariableA("QB_PROBE_LOG", probeLog.string().c_str());
             product = StartProcess(Quoted(running) + " sleep=30000");
             EXPECT_TRUE(WaitUntil([&] { return fs::exists(probeLog); })) << "the product did not start";
         },
         6, false,
         [&](const Product&) {
             TerminateProcess(product, 0);
             CloseHandle(product);
         }},
    };
    // One at a time: a running product stops every run that does not name a mutex.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Product& p = NewProduct();
        if (c.prepare) c.prepare(p);
        WriteBytes(p.setupExe(), MakeSetup(p, p.Ini("", c.task, c.userTask), programPackage, dataPackage));
        RunBatch({{c.name, &p, "/Q", c.exitCode, c.installs ? p.Places() : std::vector<std::string>{}}});
        if (!c.installs) ExpectNotInstalled(p);
        if (c.check) c.check(p);
    }
    CloseHandle(mutex);
    for (std::string key : {"." + extension, extension + "_auto_file", std::string("Applications\\Quill.exe")})
        RegDeleteTreeA(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteTreeA(HKEY_CURRENT_USER,
                   ("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\." + extension).c_str());
}

// A mutex made by another account cannot be opened by the setup; one made here with a DACL that
// grants nothing stands in for it, where the system enforces that DACL within one account.
TEST_F(Integrity, MutexThatCannotBeOpenedCountsAsRunning) {
    std::string mutexName = "QbIntegrityDenied" + std::to_string(GetCurrentProcessId());
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ACL emptyAcl;
    InitializeAcl(&emptyAcl, sizeof emptyAcl, ACL_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    HANDLE mutex = CreateMutexA(&attributes, FALSE, mutexName.c_str());
    ASSERT_TRUE(mutex);
    HANDLE second = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    DWORD error = GetLastError();
    if (second) {
        CloseHandle(second);
        CloseHandle(mutex);
        GTEST_SKIP() << "this system opens a mutex whatever its DACL says (error " << error << ")";
    }
    const Product& product = NewProduct();
    WriteBytes(product.setupExe(), MakeSetup(product, product.Ini("", "MutexString=" + mutexName + "\r\n"),
                                             programPackage, dataPackage));
    RunBatch({{"denied mutex", &product, "/Q", 6, {}}});
    ExpectNotInstalled(product);
    CloseHandle(mutex);
}

// ---- A program file that cannot be written --------------------------------------------------------

TEST_F(Integrity, ProgramFileThatCannotBeWrittenUnderQ) {
    const Product& held = NewProduct();
    const Product& blocked = NewProduct();
    fs::path heldFile = held.install() / "Quill.exe";
    WriteText(heldFile, "old version");
    HANDLE holder = CreateFileA(heldFile.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    fs::create_directories(blocked.install() / "Quill.exe");
    for (const Product* product : {&held, &blocked})
        WriteBytes(product->setupExe(), MakeSetup(*product, product->Ini(), programPackage, dataPackage));
    std::vector<std::string> heldMayChange = held.Places();
    heldMayChange.push_back(kPendingRenamesItem);
    RunBatch({{"held open without sharing", &held, "/Q", 3010, heldMayChange},
              {"a folder in its place", &blocked, "/Q", 5, {blocked.install().string()}}});
    CloseHandle(holder);

    // Held open: written beside itself, renamed over the old file when Windows starts next.
    EXPECT_EQ(ReadText(heldFile), "old version");
    EXPECT_EQ(ReadBytes(heldFile.string() + ".qbnew"), SampleText(3000));
    std::string renames = PendingRenames(), target = Lower(heldFile.string());
    EXPECT_NE(renames.find(target + ".qbnew\n"), std::string::npos) << renames;
    EXPECT_NE(renames.find(target + "\n"), std::string::npos) << renames;
    EXPECT_NE(held.UninstallData().find("[Restart]\r\nNumber = 1\r\nFile1 = " + heldFile.string() + "\r\n"),
              std::string::npos)
        << held.UninstallData();
    EXPECT_EQ(ReadBytes(held.install() / "docs" / "guide.txt"), SampleText(2000));
    EXPECT_TRUE(held.Registered());

    // A folder in its place: the run ends with a write error, the product is not registered.
    EXPECT_TRUE(fs::is_directory(blocked.install() / "Quill.exe"));
    EXPECT_FALSE(blocked.Registered());
    EXPECT_FALSE(fs::exists(blocked.install() / "uninstall.dat"));
}

// The interactive answer comes from the wizard's boxes; no wizard page installs yet, so the
// product's files are unpacked here as the install step does it, with the wizard's InstallUi.
TEST_F(Integrity, FileInUseIsAskedAboutFirstInteractively) {
    fs::path workspace = scratch.path() / "workspace";
    WriteBytes(workspace / "setup.pck", programPackage);
    for (int answer : {IDRETRY, IDCANCEL}) {
        SCOPED_TRACE(answer == IDRETRY ? "Retry once the file is free" : "Cancel");
        RestorePendingRenames(pendingRenames);
        const Product& product = NewProduct();
        fs::path target = product.install() / "Quill.exe";
        WriteText(target, "old version");
        HANDLE held = CreateFileA(target.string().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);

        SetupState state;
        TextTableCreate(state.run.texts, "Quill Check", "");
        state.paths.SetupTmpDir = (workspace.string() + "\\").c_str();
        ASSERT_TRUE(JournalCreate((workspace / kJournalName).string().c_str()));
        state.paths.InstallDir = (product.install().string() + "\\").c_str();
        state.paths.DataDir = state.paths.InstallDir;
        WizardUi wizard;
        state.run.ui = &MakeWizardUi(wizard, state);
        struct Unpacking {
            SetupState* state;
            bool unpacked;
        } unpacking = {&state, false};
        HANDLE thread = CreateThread(
            nullptr, 0,
            [](void* context) -> DWORD {
                Unpacking& u = *(Unpacking*)context;
                u.unpacked = UnpackProgramFiles(*u.state, false);
                return 0;
            },
            &unpacking, 0, nullptr);
        ASSERT_TRUE(thread);

        MessageBoxSeen box;
        bool asked = WaitForMessageBox(box, kRunBoundMs);
        EXPECT_TRUE(asked) << "no question about the file in use";
        if (asked) {
            EXPECT_EQ(box.caption, "Quillbox - Error");
            EXPECT_NE(box.text.find(target.string()), std::string::npos) << box.text;
            if (answer == IDRETRY) {
                CloseHandle(held);
                held = INVALID_HANDLE_VALUE;
            }
            Answer(box, answer);
        }
        bool ended = WaitForSingleObject(thread, kRunBoundMs) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "the unpacking did not end";
        if (!ended) TerminateThread(thread, 1);
        CloseHandle(thread);
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);

        EXPECT_TRUE(unpacking.unpacked);
        EXPECT_EQ(state.run.ExitCode, 0u);
        JournalFinish(true);
        JournalClose();
        EXPECT_FALSE(fs::exists(target.string() + ".qbold"));
        std::string renames = PendingRenames();
        if (answer == IDRETRY) {
            EXPECT_EQ(ReadBytes(target), SampleText(3000));
            EXPECT_FALSE(fs::exists(target.string() + ".qbnew"));
            EXPECT_EQ(state.run.RestartFiles.size(), 0u);
            EXPECT_EQ(renames.find(Lower(target.string())), std::string::npos) << renames;
        } else {
            EXPECT_EQ(ReadText(target), "old version");
            EXPECT_EQ(ReadBytes(target.string() + ".qbnew"), SampleText(3000));
            ASSERT_EQ(state.run.RestartFiles.size(), 1u);
            EXPECT_STREQ(state.run.RestartFiles[0].c_str(), target.string().c_str());
            EXPECT_NE(renames.find(Lower(target.string()) + ".qbnew\n"), std::string::npos) << renames;
        }
    }
}

}  // namespace
