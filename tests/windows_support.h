// Reading back what the setup left on a Windows machine: shell links and registry values.
#pragma once
#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include <filesystem>
#include <vector>

#include "pack_writer.h"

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
// A REG_DWORD value; nothing when the key or the value is missing or of another type.
std::optional<DWORD> RegistryNumber(HKEY root, const std::string& key, const char* name);

// Starts a program with this command line; null when it cannot be started.
HANDLE StartProcess(std::string commandLine);
// Waits for the program (a minute at most), releases it and returns its exit code; 999 when it
// could not be started or did not end in time.
DWORD FinishProcess(HANDLE process);
// Runs the program until it and every program that it starts have ended (a minute at most); its
// exit code as FinishProcess gives it, 999 as well when one of the others did not end in time.
DWORD RunProcessTree(std::string commandLine);

// Polls the condition until it holds; false when it did not within the time.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000);

// The package of every file below `folder`, placed after `hostSize` bytes of a setup program;
// `adjust` may change the sources first (their times, say).
std::vector<uint8_t> PackageOf(const std::filesystem::path& folder, uint32_t hostSize = 0,
                               const std::function<void(std::vector<PackSource>&)>& adjust = nullptr);
// Writes the built setup program with the package of `setupFolder` appended to `exe`. The product's
// packages (setup.pck, data.pck) are stored raw, as the authoring tool lays them out, unless
// `productPackagesRaw` is false: then they are blocks like every other file.
void WriteSetupProgram(const std::filesystem::path& setupFolder, const std::filesystem::path& exe,
                       bool productPackagesRaw = true);

// A bitmap file of the window as the screen shows it, named `name`.bmp, into the folder that the
// environment variable QB_SCREENSHOTS names; nothing without it.
void Screenshot(HWND window, const std::string& name);
