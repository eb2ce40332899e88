// The uninstaller and its file list, added to the program files of a product.
#pragma once
#include <string>
#include <vector>

#include "pack_writer.h"

// Puts a top-level file among the sources (in package order) where the package order wants it,
// but never among the files of a solid group taken over as it is stored.
void InsertTopLevel(std::vector<PackSource>& sources, PackSource&& added);
// The top-level entry of this name, letter case aside; null for none.
PackSource* FindTopLevel(std::vector<PackSource>& sources, const char* name);

// Adds to `sources` (program files in package order) the uninstaller at `uninstaller`, unless
// they carry an Uninstall.exe already or `uninstaller` is empty, and an uninstall.dat whose group
// "Files" lists every file, itself included, and whose group "Folders" lists every folder,
// deepest first; "DataFiles" and "DataFolders" list `dataFiles` (the data package's) likewise.
// Both added files carry the time of the newest program file, not the clock's. An uninstall.dat
// among the sources keeps its other groups and keys and its own list entries.
bool AddUninstallFiles(std::vector<PackSource>& sources, const std::vector<PackSource>& dataFiles,
                       const std::string& uninstaller, std::string& error);
