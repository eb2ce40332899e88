/*
 * Keeps one log file handle for the whole process: RunLogOpen sets it, RunLog appends a timed line
 * through it, and RunLogging tells whether it is set.
 */
#include "base/run_log.h"

#include <windows.h>

namespace {

// One log a process; plain data, so that it needs no start-up code.
HANDLE logFile = nullptr;

}  // namespace

bool RunLogOpen(const Str& path, const char* program) {
    Str file = path;
    if (file.empty()) {
        char folder[MAX_PATH + 1] = {};
        SYSTEMTIME now;
        GetLocalTime(&now);
        char name[64];
        wsprintfA(name, "Quillbox %s %04u-%02u-%02u %02u.%02u.%02u.log", program, now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
        // The temporary folder comes back ending in a backslash, so the name is appended directly.
        if (!GetTempPathA(sizeof folder, folder)) return false;
        file = Str(folder) + name;
    }
    // An existing file of that name is emptied; others may read the log while it stays open.
    HANDLE opened = CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    logFile = opened;
    // The first line names the log's own file.
    RunLog("Log", file);
    return true;
}

void RunLog(const char* what, const Str& detail) {
    // Before a successful RunLogOpen, or after a failed one, lines are dropped.
    if (!logFile) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[16];
    wsprintfA(time, "%02u:%02u:%02u.%03u ", now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    Str line = time;
    line += what;
    if (!detail.empty()) {
        line += ": ";
        line += detail;
    }
    line += "\r\n";
    DWORD written = 0;
    // The result is not checked: a line that cannot be written is lost and the run goes on.
    WriteFile(logFile, line.c_str(), line.size(), &written, nullptr);
}

bool RunLogging() { return logFile != nullptr; }
