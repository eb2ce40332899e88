#include "base/programs.h"

#include "base/scoped.h"
#include "base/text_ops.h"
#include "base/win_api.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

namespace {

// The shell wants the bare file name, also of a path that came in double quotes.
Str WithoutQuotes(const Str& path) {
    if (!path.StartsWith("\"")) return path;
    uint32_t close = path.Find('"', 1);
    return path.Sub(1, close == Str::npos ? Str::npos : close - 1);
}

bool CreateChildProcess(const Str& path, const Str& parameters, const Str& workingDirectory,
                        ChildProgram* started) {
    Str commandLine = path.StartsWith("\"") ? path : "\"" + path + "\"";
    if (!parameters.empty()) commandLine += " " + parameters;
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION created;
    ZeroMemory(&created, sizeof created);
    // CreateProcessA may write into the command line, so it gets the string's own buffer.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &created))
        return false;
    ScopedHandle thread(created.hThread);
    started->process.Reset(created.hProcess);
    started->processId = created.dwProcessId;
    return true;
}

bool OpenWithShell(const Str& path, const Str& parameters, const Str& workingDirectory, bool wantProcess,
                   ChildProgram* started, const char* verb = "Open") {
    Str file = WithoutQuotes(path);
    Str directory = workingDirectory.empty() ? FolderPartOf(file) : workingDirectory;
    SHELLEXECUTEINFOA open;
    ZeroMemory(&open, sizeof open);
    open.cbSize = sizeof open;
    // No error dialog of the shell: a file that cannot be opened is simply not started. The
    // setup may end right after this call, so the shell finishes its work before returning.
    open.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | (wantProcess ? SEE_MASK_NOCLOSEPROCESS : 0);
    open.lpVerb = verb;
    open.lpFile = file.c_str();
    open.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    open.lpDirectory = directory.empty() ? nullptr : directory.c_str();
    open.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExA(&open)) return false;
    // No handle when the file went to a program that was already running.
    started->process.Reset(open.hProcess);
    started->processId = open.hProcess ? GetProcessId(open.hProcess) : 0;
    return true;
}

typedef HANDLE(WINAPI* SnapshotFunction)(DWORD, DWORD);
typedef BOOL(WINAPI* ProcessWalkFunction)(HANDLE, PROCESSENTRY32*);

}  // namespace

bool StartProgram(const Str& path, const Str& parameters, const Str& workingDirectory, uint32_t flags,
                  ChildProgram* kept) {
    if (kept) ChildClose(*kept);
    ChildProgram started;
    bool wantProcess = (flags & (WaitForEnd | KeepHandle)) != 0;
    if (!CreateChildProcess(path, parameters, workingDirectory, &started) &&
        !OpenWithShell(path, parameters, workingDirectory, wantProcess, &started))
        return false;
    if (!started.process.valid()) return true;
    if (flags & WaitForEnd) WaitForSingleObject(started.process.get(), INFINITE);
    if ((flags & KeepHandle) && kept) *kept = static_cast<ChildProgram&&>(started);
    return true;
}

uint32_t ChildExitCode(const ChildProgram& child) {
    DWORD code = 0;
    if (child.process.valid()) GetExitCodeProcess(child.process.get(), &code);
    return code;
}

bool ChildIsRunning(const ChildProgram& child) {
    // Waiting, not the exit code: a program may end with the code that means "still active".
    return child.process.valid() && WaitForSingleObject(child.process.get(), 0) == WAIT_TIMEOUT;
}

void ChildKill(ChildProgram& child) {
    if (child.process.valid()) TerminateProcess(child.process.get(), (UINT)-1);
}

void ChildClose(ChildProgram& child) {
    child.process.Reset();
    child.processId = 0;
}

bool FindRunningProcess(const Str& fileName) {
    // An empty name names no program; it would match a process whose name is not known yet.
    if (fileName.empty()) return false;
    // Looked up at run time: systems without the process snapshot functions count nothing as running.
    ScopedLibrary kernel(LoadLibraryA("Kernel32.dll"));
    if (!kernel.get()) return false;
    SnapshotFunction snapshotOf = LookUpFunction<SnapshotFunction>(kernel.get(), "CreateToolhelp32Snapshot");
    ProcessWalkFunction first = LookUpFunction<ProcessWalkFunction>(kernel.get(), "Process32First");
    ProcessWalkFunction next = LookUpFunction<ProcessWalkFunction>(kernel.get(), "Process32Next");
    bool found = false;
    if (snapshotOf && first && next) {
        ScopedHandle snapshot(snapshotOf(TH32CS_SNAPPROCESS, 0));
        if (snapshot.valid()) {
            Str wanted = UpperCaseAnsi(fileName);
            PROCESSENTRY32 entry;
            ZeroMemory(&entry, sizeof entry);
            entry.dwSize = sizeof entry;
            for (BOOL more = first(snapshot.get(), &entry); more; more = next(snapshot.get(), &entry))
                if (FileNameOf(UpperCaseAnsi(entry.szExeFile)) == wanted) found = true;
        }
    }
    return found;
}

bool IsMutexHeld(const Str& mutexName) {
    ScopedHandle mutex(CreateMutexA(nullptr, FALSE, mutexName.c_str()));
    DWORD error = GetLastError();
    // A mutex that another account or an elevated program made exists but cannot be opened here.
    return error == ERROR_ALREADY_EXISTS || (!mutex.valid() && error == ERROR_ACCESS_DENIED);
}

bool HasAdministratorRights() { return IsUserAnAdmin() != FALSE; }

bool RunWithAdministratorRights(const Str& path, const Str& parameters, uint32_t& exitCode) {
    ChildProgram started;
    if (!OpenWithShell(path, parameters, Str(), true, &started, "runas") || !started.process.valid()) return false;
    WaitForSingleObject(started.process.get(), INFINITE);
    exitCode = ChildExitCode(started);
    return true;
}
