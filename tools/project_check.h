// The checks that qbpack makes on a project before it builds a setup from it: what the setup
// would read and not find, or not understand. Errors stop the build; warnings do not.
#pragma once
#include <string>
#include <vector>

#include "pack_writer.h"
#include "package/entry_name.h"

// The keys of setup.ini that the setup reads, by group; "Task1", "Task2", ... of UserTask aside.
struct SetupIniKey {
    const char* group;
    const char* key;
    const char* defaultValue;
    const char* effect;
};
const unsigned kSetupIniKeyCount = 43;
extern const SetupIniKey kSetupIniKeys[kSetupIniKeyCount];

// A project folder: setup/ (setup.ini, language files, documents, images, the programs that the
// setup runs), program/ (the product's files) and, when there is one, data/.
struct ProjectFolders {
    std::string root, setup, program, data;
};
ProjectFolders FoldersOf(const std::string& project);

struct CheckFinding {
    bool error = true;
    std::string file;  // relative to the project, with forward slashes
    int line = 0;      // 0: the file as a whole
    std::string message;
};

// The value of a key of the setup.ini at `path` as the setup reads it; "" when the file or key is missing.
std::string SetupIniValue(const std::string& path, const char* group, const char* key);
// The file names of a language list: each entry up to its "#", for every entry closed by "|".
std::vector<std::string> LanguageFilesOf(const std::string& list);

// Task lines of setup.ini may name the root key of a registry task (type 6) as HKCR, HKCU, HKLM,
// HKU or in full; the setup reads numbers, which this writes in their place.
bool NumberNamedRootKeys(std::vector<PackSource>& sources, std::string& error);

// Every finding, in the order of the files and their lines. Symbolic links are refused unless
// `followLinks`, and then followed only where they stay inside the project. `stubArchitecture`
// ("x86" or "x64"; "" when no build is made) is checked against the product's Architecture.
std::vector<CheckFinding> CheckProject(const ProjectFolders& project, bool followLinks = false,
                                       const std::string& stubArchitecture = "");
// What is wrong with [Settings] Architecture = `value` for a build with the stub of
// `stubArchitecture` (or for none: ""); "" when nothing is.
std::string ArchitectureProblem(const std::string& value, const std::string& stubArchitecture);
// MAX_PATH less its terminating zero: the longest path that the setup's calls take.
const size_t kLongestPath = 259;
// The length of the installation folder that `defaultDir` proposes at worst, its closing backslash
// included: below "C:\Program Files (x86)\", or in place of a path variable at its start; a drive
// or share is taken as it stands.
size_t InstallFolderLength(std::string defaultDir);
// Why Windows cannot hold `name` (whose fault is `fault`) and what to do; "" for NameFault::None.
std::string NameFaultText(NameFault fault, const std::string& name);
// "setup/setup.ini:12: error: ..." as compilers print them.
std::string FindingText(const CheckFinding& finding);
bool HasErrors(const std::vector<CheckFinding>& findings);
