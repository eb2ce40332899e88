// Reading back what the setup left on a Windows machine: shell links and registry values.
#pragma once
#include <windows.h>

#include <optional>
#include <string>

#include <filesystem>

// The folder of the running test program; the setup programs and helpers are built beside it.
std::filesystem::path TestFolder();

struct LinkFields {
    std::string target;
    std::string arguments;
    std::string workingDirectory;
    std::string iconFile;
    int iconIndex = 0;
    int showCommand = 0;
    std::string description;
    WORD hotkey = 0;
};

// The fields of the link file at `linkPath`; nothing when the file is missing or no link.
std::optional<LinkFields> ReadLink(const std::string& linkPath);
// A REG_SZ value; nothing when the key or the value is missing.
std::optional<std::string> RegistryValue(HKEY root, const std::string& key, const char* name);

// Starts a program with this command line; null when it cannot be started.
HANDLE StartProcess(std::string commandLine);
// Waits for the program (a minute at most), releases it and returns its exit code; 999 when it
// could not be started or did not end in time.
DWORD FinishProcess(HANDLE process);
