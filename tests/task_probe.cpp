// A stand-in for the programs that a setup starts. It appends one record of what it saw to the
// file named by QB_PROBE_LOG, one name=value per line, closed by a line "end":
//   program, commandline, args, cwd, SetupExeDir, SetupTmpDir, InstallDir, DataDir, files
// `files` lists the names in the probe's own folder, sorted, each followed by "|".
// Arguments "exit=N" and "sleep=MS" set its exit code and a pause after the record is written.
// Link it as a window program (-mwindows): a console program started by a program without a
// console gets a console host of its own, which keeps the working directory busy after the end.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The raw text after the program path, parsed as Windows does: a quoted path runs to the next quote.
std::string ArgumentsOf(const std::string& commandLine) {
    size_t at = commandLine.find_first_not_of(" \t");
    if (at == std::string::npos) return "";
    if (commandLine[at] == '"') {
        size_t close = commandLine.find('"', at + 1);
        at = close == std::string::npos ? commandLine.size() : close + 1;
    } else {
        at = commandLine.find_first_of(" \t", at);
        if (at == std::string::npos) at = commandLine.size();
    }
    at = commandLine.find_first_not_of(" \t", at);
    return at == std::string::npos ? "" : commandLine.substr(at);
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name != "." && name != "..") names.push_back(name);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += name + "|";
    return list;
}

}  // namespace

int main() {
    std::string commandLine = GetCommandLineA();
    std::string arguments = ArgumentsOf(commandLine);
    int exitCode = 0, sleepMs = 0;
    // Tokens split by hand: a string stream would pull the locale library into the probe, which
    // the tests pack into many setup programs.
    for (size_t at = 0; (at = arguments.find_first_not_of(" \t", at)) != std::string::npos;) {
        size_t end = arguments.find_first_of(" \t", at);
        std::string token = arguments.substr(at, end - at);  // to the end when no blank follows
        at = end;
        if (token.rfind("exit=", 0) == 0) exitCode = std::atoi(token.c_str() + 5);
        if (token.rfind("sleep=", 0) == 0) sleepMs = std::atoi(token.c_str() + 6);
    }

    std::string log = Variable("QB_PROBE_LOG");
    if (!log.empty()) {
        char self[MAX_PATH] = {}, cwd[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        GetCurrentDirectoryA(MAX_PATH, cwd);
        std::string selfPath = self;
        std::string folder = selfPath.substr(0, selfPath.find_last_of("\\/") + 1);
        std::string record = "program=" + selfPath.substr(folder.size()) + "\n" +
                             "commandline=" + commandLine + "\n" +
                             "args=" + arguments + "\n" +
                             "cwd=" + cwd + "\n" +
                             "SetupExeDir=" + Variable("SetupExeDir") + "\n" +
                             "SetupTmpDir=" + Variable("SetupTmpDir") + "\n" +
                             "InstallDir=" + Variable("InstallDir") + "\n" +
                             "DataDir=" + Variable("DataDir") + "\n" +
                             "files=" + FilesIn(folder) + "\n" +
                             "end\n";
        // One appending write, so that records of probes running side by side do not interleave.
        HANDLE file = CreateFileA(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, record.data(), (DWORD)record.size(), &written, nullptr);
            CloseHandle(file);
        }
    }
    if (sleepMs > 0) Sleep((DWORD)sleepMs);
    return exitCode;
}
