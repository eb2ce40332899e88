/*
 * Helpers that run and wait for programs, read back shortcuts and registry values, build setup
 * programs with a package appended, and save a window as a bitmap file. StartProcess and
 * FinishProcess form a pair: the caller owns the handle from the first until the second waits on
 * it and closes it. RunProcessTree does the same for a whole tree of programs through a job
 * object. WaitUntil is the polling loop that the tree wait and the tests share. PackageOf feeds
 * WriteSetupProgram, which appends the package to the built setup program so that the package
 * starts right after the host's bytes.
 */
#include "windows_support.h"

#include <objbase.h>
#include <shlobj.h>
#include <string.h>

#include <gtest/gtest.h>

#include "test_support.h"

// The fields of the link file at `linkPath`; nothing when the file is missing or no link.
std::optional<LinkFields> ReadLink(const std::string& linkPath) {
    if (!fs::exists(linkPath)) return std::nullopt;
    std::optional<LinkFields> fields;
    // S_FALSE, which comes back when COM is already set up on this thread, also counts as
    // SUCCEEDED, so each call that took a reference is balanced by the CoUninitialize below; a
    // failed call is not.
    HRESULT com = CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
            std::wstring widePath(linkPath.begin(), linkPath.end());
            // Fields are filled only after a successful Load; any failure before that leaves
            // fields empty, and that also skips the header read below.
            if (SUCCEEDED(file->Load(widePath.c_str(), STGM_READ))) {
                LinkFields read;
                char text[MAX_PATH] = {};
                // SLGP_RAWPATH gives the target as stored, without expanding environment strings.
                link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
                read.target = text;
                // The buffer is cleared between getters, so a getter that fails without writing
                // cannot carry the previous field's text over.
                text[0] = '\0';
                link->GetArguments(text, MAX_PATH);
                read.arguments = text;
                text[0] = '\0';
                link->GetWorkingDirectory(text, MAX_PATH);
                read.workingDirectory = text;
                text[0] = '\0';
                link->GetIconLocation(text, MAX_PATH, &read.iconIndex);
                read.iconFile = text;
                text[0] = '\0';
                link->GetDescription(text, MAX_PATH);
                read.description = text;
                link->GetHotkey(&read.hotkey);
                fields = read;
            }
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    // Wine's link object forgets the show command when it loads a file, so it is taken from the
    // file's header (a 32-bit field at offset 0x3C).
    std::string bytes = ReadText(linkPath);
    // The size check keeps the four-byte copy inside the file.
    if (fields && bytes.size() >= 0x40) memcpy(&fields->showCommand, bytes.data() + 0x3C, 4);
    return fields;
}

// A REG_SZ value; nothing when the key or the value is missing.
std::optional<std::string> RegistryValue(HKEY root, const std::string& key, const char* name) {
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
    char data[1024] = {};
    // One byte is held back, so the zeroed buffer still ends in a terminator when the stored
    // string has none; a longer value makes the query fail and gives nothing.
    DWORD size = sizeof data - 1, type = 0;
    LONG result = RegQueryValueExA(opened, name, nullptr, &type, (BYTE*)data, &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::string(data);
}

std::optional<DWORD> RegistryNumber(HKEY root, const std::string& key, const char* name) {
    HKEY opened;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) return std::nullopt;
    // size is four bytes, so a value longer than a DWORD makes the query fail and gives nothing.
    DWORD number = 0, size = sizeof number, type = 0;
    LONG result = RegQueryValueExA(opened, name, nullptr, &type, (BYTE*)&number, &size);
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
    return number;
}

namespace {

// CreateProcessA may write into the command line, hence the writable string. Handles are not
// inherited, and the child gets this process's environment and current folder.
bool CreateWithFlags(std::string& commandLine, DWORD flags, PROCESS_INFORMATION& process) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    return CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &process);
}

}  // namespace

HANDLE StartProcess(std::string commandLine) {
    PROCESS_INFORMATION process = {};
    if (!CreateWithFlags(commandLine, 0, process)) {
        ADD_FAILURE() << "could not start " << commandLine << ": error " << GetLastError();
        return nullptr;
    }
    // Only the process handle is kept; the caller owns it until FinishProcess closes it.
    CloseHandle(process.hThread);
    return process.hProcess;
}

DWORD FinishProcess(HANDLE process) {
    DWORD code = 999;
    if (!process) return code;
    // On a timeout the code stays 999 and the process is left running; only the handle is closed.
    if (WaitForSingleObject(process, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return code;
}

DWORD RunProcessTree(std::string commandLine) {
    // The programs that it starts join its job, which counts them until the last one ends.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    PROCESS_INFORMATION process = {};
    // The program starts suspended so that it is in the job before it can start anything; the
    // programs it starts then join the job too.
    if (!job || !CreateWithFlags(commandLine, CREATE_SUSPENDED, process)) {
        if (job) CloseHandle(job);
        return 999;
    }
    // Outside the job, the programs that it starts could not be waited for: it ends at once, as 999.
    if (!AssignProcessToJobObject(job, process.hProcess)) TerminateProcess(process.hProcess, 999);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    DWORD code = FinishProcess(process.hProcess);
    // This second wait may take another minute after the one in FinishProcess, so the whole call
    // can last about two minutes.
    bool allEnded = WaitUntil(
        [job] {
            JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts = {};
            return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &counts, sizeof counts, nullptr) &&
                   counts.ActiveProcesses == 0;
        },
        60000);
    CloseHandle(job);
    return allEnded ? code : 999;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    // The condition is checked before each 20 ms sleep, so it is asked at least once. Unsigned
    // subtraction of tick counts stays correct across the counter's wrap. With a 100 ms limit,
    // about six checks happen before false comes back.
    for (DWORD start = GetTickCount(); !condition(); Sleep(20))
        if (GetTickCount() - start >= timeoutMs) return false;
    return true;
}

std::filesystem::path TestFolder() {
    char self[MAX_PATH] = {};
    // With no module handle this gives the path of the running executable.
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return std::filesystem::path(self).parent_path();
}

std::vector<uint8_t> PackageOf(const fs::path& folder, uint32_t hostSize,
                               const std::function<void(std::vector<PackSource>&)>& adjust) {
    std::vector<PackSource> sources;
    PackStats stats;
    std::string error;
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT: a failure is recorded, and whatever bytes were produced, possibly
    // none, are still returned.
    EXPECT_TRUE(CollectPackSources(folder.string(), sources, error)) << error;
    if (adjust) adjust(sources);
    EXPECT_TRUE(WritePackage(sources, hostSize, kTestPackLevel, bytes, stats, error)) << error;
    return bytes;
}

void WriteSetupProgram(const fs::path& setupFolder, const fs::path& exe, bool productPackagesRaw) {
    // The built setup program sits one folder above the test folder. Its size becomes hostSize so
    // that the package's layout matches where it is appended.
    std::vector<uint8_t> file = ReadBytes(TestFolder().parent_path() / "setup.exe");
    std::vector<uint8_t> package = PackageOf(setupFolder, (uint32_t)file.size(), [&](std::vector<PackSource>& sources) {
        for (PackSource& source : sources)
            source.storeRaw = productPackagesRaw && (source.name == "setup.pck" || source.name == "data.pck");
    });
    file.insert(file.end(), package.begin(), package.end());
    WriteBytes(exe, file);
}

void Screenshot(HWND window, const std::string& name) {
    char folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("QB_SCREENSHOTS", folder, sizeof folder)) return;
    Sleep(300);  // the last repaint
    RECT frame;
    GetWindowRect(window, &frame);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr), memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    // The bitmap is selected out of the memory context again before GetDIBits, which needs it
    // outside any device context.
    SelectObject(memory, old);
    // A positive height asks for bottom-up rows, the order in which a bitmap file stores them.
    BITMAPINFOHEADER info = {sizeof info, width, height, 1, 24, BI_RGB};
    // Rows of 24-bit pixels are padded to a multiple of four bytes: a width of 101 gives 303
    // bytes, rounded up to 304.
    std::vector<uint8_t> pixels((size_t)((width * 3 + 3) & ~3) * height);
    GetDIBits(memory, bitmap, 0, height, pixels.data(), (BITMAPINFO*)&info, DIB_RGB_COLORS);
    // This is the bitmap file signature. Pixels start after the 14-byte file header and the
    // 40-byte info header, at offset 54.
    BITMAPFILEHEADER file = {0x4D42, 0, 0, 0, sizeof file + sizeof info};
    file.bfSize = file.bfOffBits + (DWORD)pixels.size();
    std::vector<uint8_t> bytes((uint8_t*)&file, (uint8_t*)&file + sizeof file);
    bytes.insert(bytes.end(), (uint8_t*)&info, (uint8_t*)&info + sizeof info);
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    WriteBytes(fs::path(folder) / (name + ".bmp"), bytes);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}
