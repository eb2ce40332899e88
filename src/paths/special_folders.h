// Well-known folders of the machine, found by a folder id: the shell's CSIDL values, and negative
// ids of our own for the folders found by other means.
#pragma once
#include <stdint.h>

#include "base/str.h"

enum SpecialFolderId : int32_t {
    kFolderDesktop = 0,
    kFolderPrograms = 2,
    kFolderDocuments = 5,
    kFolderStartup = 7,
    kFolderFonts = 20,
    kFolderCommonPrograms = 23,
    kFolderAppData = 26,
    kFolderCommonAppData = 35,
    // Same number as the shell's Common Files folder, but read from the registry.
    kFolderCommonFiles = 43,
    kFolderSystem = -2,
    kFolderWindows = -3,
    kFolderQuickLaunch = -5,
    kFolderProgramFiles = -6,
    kFolderPureBasic = -7,
    kFolderAurora = -9,
    kFolderEmergence = -10,
    // The user's own programs folder, %LOCALAPPDATA%\Programs.
    kFolderUserPrograms = -11,
};

// The folder with a trailing backslash, or "" when it cannot be found. Ids not listed above go to
// the shell as CSIDL values. Nothing is cached: every call asks the system again.
Str GetSpecialFolder(int32_t id);

// The directory of the program registered for opening files with PureBasic.exe, or "".
Str FindPureBasicFolder();

// The directory part of a registered command line: the text is cut after the "%" of its first
// "%1", then kept up to and including its last backslash or slash, without a leading double quote.
// "" when no separator is left.
Str DirectoryOfCommandLine(const Str& commandLine);
