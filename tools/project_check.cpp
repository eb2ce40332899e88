/*
 * Checks a setup project laid out as a root with setup/, program/ and data/ folders, and returns
 * its faults as findings, each an error or a warning with a file, an optional line and a message.
 * CheckProject collects each folder's entries and checks their names against Windows' limits. It
 * then looks for clashes of letter case between program and data files, and reads setup.ini line
 * by line to check its groups, keys, tasks and the files they name. A Checker gathers the findings
 * in order and holds the collected program files, which CheckProject sets before the setup.ini
 * check runs. NumberNamedRootKeys separately rewrites root-key names in registry tasks of
 * collected setup.ini sources into the numbers that the setup reads.
 */
#include "project_check.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

#include "base/file_system.h"
#include "base/settings_file.h"
#include "base/text_ops.h"
#include "pack_writer.h"
#include "setup/install_mode.h"

namespace {

// The variables of paths in task lines: the folders of the machine and those of the installation.
const char* const kPathVariableNames[] = {
    "%ProgramFiles%", "%Windows%",   "%System%",      "%CommonFiles%",  "%AppData%",   "%CommonAppData%",
    "%StartUp%",      "%QuickLaunch%", "%MyDocuments%", "%PureBasic%",  "%Fonts%",     "%Emergency%",
    "%Aurora%",       "%ProgSource%", "%DataSource%",  "%InstallDir%",  "%ProgDir%",   "%StartMenuDir%",
    "%DataDir%",      "%LanguageID%",
};

// The fields of a task type that hold a path, by number; 0 ends the list.
const int* PathFields(int type) {
    // Each list is static and ends with 0. Type 0, for example, yields {3, 5, 0}, so CheckTask
    // checks fields 3 and 5 for path variables and stops at the 0.
    static const int shortcut[] = {3, 5, 0}, copy[] = {4, 0}, settingsFile[] = {2, 0}, registered[] = {2, 0},
                     association[] = {6, 0}, none[] = {0};
    switch (type) {
        case 0: case 1: case 4: return shortcut;
        case 5: return copy;
        case 8: return settingsFile;
        case 9: return registered;
        case 10: return association;
        // Type 6 lands here with no path fields, and CheckTask checks its field 5 by itself.
        // Unknown types land here too.
        default: return none;
    }
}

// The fewest fields that each task type needs, its type included; 0 for a type that does nothing.
int FieldsNeeded(int type) {
    // CheckTask takes a 0 from here for an unknown type, which covers 7 and anything above 10.
    switch (type) {
        case 0: case 1: case 4: case 6: case 8: return 5;
        case 2: case 3: return 3;
        case 5: return 4;
        case 9: return 3;
        case 10: return 4;
        default: return 0;
    }
}

}  // namespace

// Each entry holds a group and a key followed by two texts. CheckSetupIni uses only the group and
// key, from which it builds the list of known groups in table order and the keys of each group.
const SetupIniKey kSetupIniKeys[kSetupIniKeyCount] = {
    {"Settings", "ProgExe", "", "the product's main program, relative to the installation folder (required)"},
    {"Settings", "Language", "", "the language files offered, each entry file#language-number followed by |"},
    {"Settings", "Split", "0", "not 0: the program and data files lie beside the setup program as NAME.pcj and "
     "NAME.dcj"},
    {"Settings", "DefaultDir", "", "the installation folder proposed, below Program Files unless it names a drive or "
     "starts with a path variable; left out: Program Files itself, which the setup refuses"},
    {"Settings", "DataDir", "", "the data folder when InstallData asks for one, below the application-data folder "
     "unless it names a drive"},
    {"Settings", "Architecture", "x86", "x64: a 64-bit product, whose setup is built with --arch x64 and installs into "
     "the 64-bit Program Files and registry view; x86: a 32-bit product, built with --arch x86"},
    {"Settings", "InstallMode", "admin", "who the product is for: admin, every user (the setup asks for administrator "
     "rights); user, the user alone, in %LOCALAPPDATA%\\Programs and HKEY_CURRENT_USER; choice, either, as the user "
     "chooses"},
    {"Settings", "NoCopyExt", "", "extensions of files that are not overwritten when they exist, each followed by |"},
    {"Info", "Titel", "--- unkown ---", "the product's title (the key is spelt Titel)"},
    {"Info", "Version", "", "the product's version, shown after the title"},
    {"Info", "GUID", "", "the product's identifier: names its registry key and its uninstall entry"},
    {"Info", "PrgSize", "", "free text for the disk space needed, shown on the install page"},
    {"Info", "PrgFlag", "1", "not 0: BeforeSetup runs whatever /R says"},
    {"Info", "Date", "", "the release date, for the first line of the installation"},
    {"Info", "Author", "", "the publisher, for the installation's lines and the uninstall entry"},
    {"Info", "EMail", "", "the publisher's address, for the same"},
    {"Info", "Web", "", "the homepage: a link in the wizard and in the uninstall entry"},
    {"Task", "MutexString", "", "a mutex that the running product holds; else the running check looks for ProgExe"},
    {"Task", "Desktop", "0", "1: the desktop shortcut is ticked at first, and a silent run makes it"},
    {"Task", "InstallData", "", "AA: the data files go to DataDir (see the reference for the other letters); empty: "
     "into the installation folder"},
    {"Task", "ProgParameter", "", "arguments of the program's shortcuts"},
    {"Task", "StartProg", "0", "1: the program is offered to be started after Finish"},
    {"Task", "Reboot", "0", "1: Windows is to be restarted at the end"},
    {"Task", "NoUninstall", "0", "1: no uninstall entry, and the setup writes nothing into uninstall.dat"},
    {"Task", "StartMenu", "0", "1: start-menu shortcuts are offered and made"},
    {"Task", "ScriptFile", "", "a script in the setup folder, run at the end of the installation"},
    {"StartMenue", "DefaultDir", "", "the start-menu folder proposed (the group is spelt StartMenue); left out: "
     "ProgExe up to its first dot"},
    {"StartMenue", "ProgLink", "", "the name of the program's shortcuts and uninstall entry; left out: Titel (given "
     "empty, lint refuses it)"},
    {"StartMenue", "Help", "", "a help file among the program files that gets a start-menu shortcut"},
    {"StartMenue", "URL", "", "an address that gets a start-menu shortcut"},
    {"StartMenue", "Exe", "", "a second program among the program files that gets a start-menu shortcut"},
    {"StartMenue", "IUpdater", "0", "1: a shortcut to the updater"},
    {"StartMenue", "Unistall", "0", "1: a shortcut to the uninstaller (the key is spelt Unistall)"},
    {"UserTask", "BeforeSetup", "", "a program in the setup folder, run before the wizard"},
    {"UserTask", "BeforeParam", "", "its arguments"},
    {"UserTask", "WhileSetup", "", "a program in the setup folder, running while the wizard is open"},
    {"UserTask", "WhileParam", "", "its arguments"},
    {"UserTask", "AfterSetup", "", "a program in the setup folder, run after the wizard"},
    {"UserTask", "AfterParam", "", "its arguments"},
    {"UserTask", "Uninst1Prog", "", "a program among the program files that the uninstaller runs first"},
    {"UserTask", "Uninst1Param", "", "its arguments"},
    {"UserTask", "Uninst2Prog", "", "a program among the program files that the uninstaller runs last"},
    {"UserTask", "Uninst2Param", "", "its arguments"},
    {"UserTask", "Number", "0", "how many of Task1, Task2, ... run"},
};

namespace {

// strcasecmp ignores letter case only for single bytes and stops at a NUL.
bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// How many single-letter edits, letter case aside, turn one name into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
    // A single row of the usual edit table. row[j] holds the distance from the first i letters of
    // a to the first j letters of b.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // diagonal keeps the previous row's row[j - 1], which row[j - 1] overwrites before row[j]
        // needs it.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            bool same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
            // The three choices are deleting, inserting and substituting. For example, "%Sytem%"
            // against "%System%" comes to 1, one insertion.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// " (did you mean X?)" for the nearest of the names within two edits; "" for none.
std::string Suggestion(const std::string& name, const std::vector<std::string>& names) {
    std::string best;
    // Starting at 3 accepts distances 0 to 2 only. The strict < below keeps the first of equally
    // near names, in the order of `names`.
    size_t bestDistance = 3;
    for (const std::string& candidate : names) {
        // The lengths alone put most names out of reach, without the table of edits.
        const size_t apart = name.size() > candidate.size() ? name.size() - candidate.size() : candidate.size() - name.size();
        // The difference in lengths is a lower bound on the edit distance, so a candidate that far
        // apart cannot beat the best found.
        if (apart >= bestDistance) continue;
        size_t distance = EditDistance(name, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    // For example, "%ProgDirr%" is one edit from "%ProgDir%" and gives " (did you mean
    // %ProgDir%?)". A case-only difference scores 0 and is suggested as well.
    return best.empty() ? "" : " (did you mean " + best + "?)";
}

// One line of a settings file, read by the setup's own parser.
struct IniLine {
    // The line's number in the file, counted from 1, blank lines included.
    int number;
    // The first node that the setup's parser found on this line alone.
    SettingsNode node;
};

// Where the next line starts after the one at `start`. The setup ends a line at a CR as well as at
// an LF, so a CR alone ends one too; CR LF is one line end.
size_t NextLine(const char* text, size_t size, size_t start) {
    size_t at = start;
    while (at < size && text[at] != '\n' && text[at] != '\r') ++at;
    // For example, in "a\r\nb" from 0 the scan stops at the CR at 1, steps over the LF at 2 and
    // returns 3.
    if (at + 1 < size && text[at] == '\r' && text[at + 1] == '\n') ++at;
    // Past the last line the result is `size`, which ends the callers' loops.
    return at < size ? at + 1 : size;
}

std::vector<IniLine> ReadIniLines(const std::vector<uint8_t>& bytes) {
    std::vector<IniLine> lines;
    // A UTF-8 byte-order mark is skipped so that it does not become part of the first name.
    size_t start = bytes.size() >= 3 && memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // number counts every physical line, so a line that yields no node still advances it and later
    // lines keep their true numbers.
    for (int number = 1; start < bytes.size(); ++number) {
        const size_t next = NextLine((const char*)bytes.data(), bytes.size(), start);
        SettingsFile one;
        // Parsing each line alone is what ties each node to its line number.
        ParseSettings(bytes.data() + start, (uint32_t)(next - start), one);
        // Lines with no node, such as blank ones, are dropped.
        if (!one.nodes.empty()) lines.push_back({number, one.nodes[0]});
        start = next;
    }
    return lines;
}

// Holds the findings in the order they are reported. project is a reference, so the folders must
// outlive the checker. programFiles is empty until CheckProject fills it, so NeedProgramFile only
// finds case-mismatch hints after that.
struct Checker {
    const ProjectFolders& project;
    std::vector<CheckFinding> findings;
    std::vector<PackSource> programFiles;
    std::string stubArchitecture;

    // A line of 0 stands for no line, and FindingText then prints the file alone.
    void Report(bool error, const std::string& file, int line, const std::string& message) {
        findings.push_back({error, file, line, message});
    }
    // A file that the setup folder must hold, named in setup.ini at `line`.
    void NeedSetupFile(const std::string& name, int line, const std::string& what) {
        // An empty name is not checked, so an empty setting raises nothing here.
        if (!name.empty() && !IsFile((project.setup + "/" + name).c_str()))
            Report(true, "setup/setup.ini", line, what + " '" + name + "' is not in the setup folder");
    }
    void NeedProgramFile(const std::string& name, int line, const std::string& what) {
        std::string path = name;
        // The disk lookup uses slashes. The search below compares the name as given, backslashes
        // kept.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (name.empty() || IsFile((project.program + "/" + path).c_str())) return;
        // When the file is missing on disk, a collected file whose name differs only in letter
        // case becomes the hint.
        auto other = std::find_if(programFiles.begin(), programFiles.end(),
                                  [&](const PackSource& s) { return !s.isDirectory && SameText(s.name, name); });
        Report(true, "setup/setup.ini", line,
               what + " '" + name + "' is not among the program files" +
                   (other == programFiles.end() ? "" : " (did you mean " + other->name + "?)"));
    }
    void CheckPathVariable(const std::string& path, int line, bool nearMissesOnly);
    // The entries of a folder of the project; a link that is not taken is a finding at its path.
    bool Collect(const std::string& folder, std::vector<PackSource>& files, const LinkRule& links) {
        std::string error;
        // On failure the error text is split into a path relative to the project and a reason.
        if (CollectPackSources(folder, files, error, links)) return true;
        const std::string root = project.root + "/";
        const size_t colon = error.find(": ", root.size());
        // For example, with root "/p" and error "/p/program/x: reason", the finding goes to file
        // "program/x" with message "reason". An error of any other shape is reported whole against
        // the folder.
        if (error.compare(0, root.size(), root) == 0 && colon != std::string::npos)
            Report(true, error.substr(root.size(), colon - root.size()), 0, error.substr(colon + 2));
        else
            Report(true, folder, 0, error);
        // CheckProject relies on false to tell a failed program collection apart from an empty
        // one.
        return false;
    }
    void CheckNames(const std::vector<PackSource>& files, const std::string& defaultDir);
    void CheckCollisions(const std::vector<PackSource>& programFiles, const std::vector<PackSource>& dataFiles);
    void CheckTask(const std::string& task, int line);
    void CheckLanguageList(const std::string& list, int line);
    void CheckSetupIni();
};

// The number that the setup reads for a root key given by name; "" for a text that names none.
std::string RootKeyNumber(const std::string& name) {
    static const char* const kRoots[][2] = {{"HKCR", "HKEY_CLASSES_ROOT"},
                                            {"HKCU", "HKEY_CURRENT_USER"},
                                            {"HKLM", "HKEY_LOCAL_MACHINE"},
                                            {"HKU", "HKEY_USERS"}};
    // The number is 0x80000000 plus the index. For example, HKCU or HKEY_CURRENT_USER gives
    // "2147483649" and HKLM gives "2147483650"; any case is accepted.
    for (unsigned i = 0; i < 4; ++i)
        if (SameText(name, kRoots[i][0]) || SameText(name, kRoots[i][1])) return std::to_string(0x80000000u + i);
    return "";
}

// Field `number` of a task line, counted from 1, as the setup splits it.
std::string Field(const std::string& task, int number) { return FieldOf(task.c_str(), '|', (uint32_t)number).c_str(); }

// The root of a registry task (type 6) given by name, replaced by its number where it stands in
// `text` (the task itself, or its whole line) from `from` on; false when the task names none.
bool NumberRoot(const std::string& task, std::string& text, size_t from) {
    // Only type 6 gets a number; for any other type `number` stays empty and nothing is replaced.
    const std::string root = Field(task, 2), number = Field(task, 1) == "6" ? RootKeyNumber(root) : "";
    // The search looks for the name between bars from `from` on, so an equal text before `from` is
    // left alone. For example, "6|HKCU|Software|..." becomes "6|2147483649|Software|...".
    const size_t at = number.empty() ? std::string::npos : text.find("|" + root + "|", from);
    if (at == std::string::npos) return false;
    // at points at the leading bar, so the replacement starts one past it.
    text.replace(at + 1, root.size(), number);
    return true;
}

// The characters of a UTF-8 name: each is one in the code page that the setup reads.
size_t Characters(const std::string& name) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. For example, "é",
    // bytes C3 A9, counts as 1.
    return (size_t)std::count_if(name.begin(), name.end(), [](char c) { return ((unsigned char)c & 0xC0) != 0x80; });
}

}  // namespace

// Takes its argument by value because it strips a leading variable from it.
size_t InstallFolderLength(std::string defaultDir) {
    // The longest that the expanded folder's parent can be: "C:\\Program Files (x86)\\".
    size_t parent = 23;
    // A drive letter ("D:...") or a UNC path ("\\\\server...") gives the whole folder itself, so
    // no parent is added.
    if (defaultDir.size() > 1 && (defaultDir[1] == ':' || defaultDir.compare(0, 2, "\\\\") == 0)) parent = 0;
    size_t close = defaultDir.find('%', 1);
    // A leading variable is dropped and only the rest is counted. For example,
    // "%ProgramFiles%\\App" leaves "\\App".
    if (!defaultDir.empty() && defaultDir[0] == '%' && close != std::string::npos) defaultDir.erase(0, close + 1);
    // One more is added for the backslash before the entry's name unless the folder already ends
    // with one. For example, "MyApp" gives 23 + 5 + 1 = 29, and an empty DefaultDir gives 23.
    return parent + defaultDir.size() + (defaultDir.empty() || defaultDir.back() == '\\' ? 0 : 1);
}

std::string NameFaultText(NameFault fault, const std::string& name) {
    switch (fault) {
        case NameFault::None: return "";
        case NameFault::NotRelative: return "an empty or absolute name, which would not stay in its folder: rename it";
        case NameFault::Character: {
            // The first byte under 32 or among the refused characters is named in the message.
            const char c = *std::find_if(name.begin(), name.end(),
                                         [](unsigned char c) { return c < 32 || strchr("<>:\"|?*\\/", c); });
            // A control character is described in words rather than put into the text.
            return ((unsigned char)c < 32 ? std::string("a control character") : "the character " + std::string(1, c)) +
                   " in its name, which Windows refuses (it refuses < > : \" | ? * \\ and control characters): "
                   "rename it";
        }
        case NameFault::DotOrBlankAtEnd:
            return "a name that ends with a dot or blank, which Windows drops, so the file would be installed under "
                   "another name: rename it";
        case NameFault::Device:
            return "a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ and CONOUT$ are devices on Windows, "
                   "with any extension): rename it";
        case NameFault::TooLong:
            return "a name longer than " + std::to_string(kLongestNameComponent) +
                   " characters, which Windows cannot hold: shorten it";
    }
    // Reached only for a value that none of the cases names.
    return "";
}

namespace {

// Why Windows cannot hold a file name, and what to do; "" for a name it holds.
std::string NameProblem(const std::string& name) {
    // The check is on one name part, with no folders in it.
    return NameFaultText(ComponentFault(name.data(), (uint32_t)name.size()), name);
}

void Checker::CheckNames(const std::vector<PackSource>& files, const std::string& defaultDir) {
    const size_t installFolder = InstallFolderLength(defaultDir);
    for (const PackSource& source : files) {
        std::string name = source.name;
        // A folder's name carries a trailing separator, which is dropped before measuring.
        if (source.isDirectory) name.pop_back();
        // The finding names the entry relative to the project root, such as "program/...".
        const std::string file = source.path.substr(project.root.size() + 1);
        // Everything before the last backslash of the package name is the entry's parent folder
        // inside the installation.
        size_t slash = name.rfind('\\');
        // The name on disk, which may hold a backslash that the package would take for a folder.
        std::string problem = NameProblem(source.path.substr(source.path.rfind('/') + 1));
        // Only the first entry too long for its folder counts: what it holds is too long as well.
        bool parentFits = slash == std::string::npos || installFolder + Characters(name.substr(0, slash)) <= kLongestPath;
        size_t length = installFolder + Characters(name);
        // A name fault takes precedence, so each entry gets at most one finding. Once a folder is
        // reported as too long, its contents fail parentFits and are passed over.
        if (problem.empty() && parentFits && length > kLongestPath)
            problem = "installed, its path is " + std::to_string(length) +
                      " characters long at worst, more than the " + std::to_string(kLongestPath) +
                      " that Windows allows: shorten its name, its folders or DefaultDir";
        if (!problem.empty()) Report(true, file, 0, problem);
    }
}

// Windows compares names without regard to case: two names that differ only in case are one file.
void Checker::CheckCollisions(const std::vector<PackSource>& programFiles, const std::vector<PackSource>& dataFiles) {
    // The first entry seen under a name: its path as reported and whether it is a folder.
    struct Seen {
        std::string file;
        bool isDirectory;
    };
    // Searched linearly. The first entry under each key stays and is named in the findings of
    // later ones.
    std::vector<std::pair<std::string, Seen>> seen;  // by the name in lower case
    // Program files are recorded first, so a data entry is compared against a program entry of the
    // same name.
    for (const auto* files : {&programFiles, &dataFiles}) {
        const std::string folder = files == &programFiles ? "program/" : "data/";
        for (const PackSource& source : *files) {
            // Subtracting the bool drops a folder's trailing separator.
            const std::string name = source.name.substr(0, source.name.size() - source.isDirectory);
            std::string file = folder + name, key;
            std::replace(file.begin(), file.end(), '\\', '/');
            // tolower folds only single bytes, so letters outside ASCII are compared as they are.
            for (char c : name) key += (char)tolower((unsigned char)c);
            auto first = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == key; });
            if (first == seen.end()) {
                seen.push_back({key, {file, source.isDirectory}});
                continue;
            }
            // Folders of one name merge; the files in them are compared one by one.
            const Seen& other = first->second;
            if (other.isDirectory && source.isDirectory) continue;
            // The same path after "program/" or "data/", letter case included, on two files only
            // warns. For example, program/a.txt and data/a.txt warn, while program/A.txt and
            // data/a.txt, or two entries of one folder that differ in case, are errors.
            if (other.file.substr(other.file.find('/')) == file.substr(file.find('/')) && !other.isDirectory &&
                !source.isDirectory)
                Report(false, file, 0,
                       "also among the program files: where the data folder is the installation folder, it replaces "
                       "that file");
            else
                Report(true, file, 0,
                       "the same name as " + other.file +
                           " to Windows, which does not tell letter case apart: one would replace the other; rename "
                           "one of them");
        }
    }
}

void Checker::CheckTask(const std::string& task, int line) {
    if (task.empty()) return;  // the setup passes over an empty task
    std::string typeText = Field(task, 1);
    // Only digits count as a type, so a blank, a sign or any other character makes it unknown.
    bool numeric = !typeText.empty() && std::all_of(typeText.begin(), typeText.end(), ::isdigit);
    int type = numeric ? atoi(typeText.c_str()) : -1;
    int needed = numeric ? FieldsNeeded(type) : 0;
    if (needed == 0) {
        Report(true, "setup/setup.ini", line, "unknown task type '" + typeText + "' (types are 0 to 6, 8, 9 and 10)");
        return;
    }
    // Fields are the bars plus one. For example, "5|a|b|0" has 4 fields, which is enough for type
    // 5.
    int fields = 1 + (int)std::count(task.begin(), task.end(), '|');
    if (fields < needed) {
        Report(true, "setup/setup.ini", line,
               "a task of type " + typeText + " needs " + std::to_string(needed) + " fields, this one has " +
                   std::to_string(fields));
        return;
    }
    // A copy task whose field 5 is anything but "0" needs its field 3 in the setup folder.
    if (type == 5 && Field(task, 5) != "0") NeedSetupFile(Field(task, 3), line, "the file to copy");
    // The name of a shortcut (types 0 to 4) or of a copied file (type 5) becomes a file's name, each
    // part of it between backslashes.
    const std::string name = type <= 5 ? Field(task, 2) : "";
    // Parts are split at backslashes, and empty parts from doubled or outer backslashes are passed
    // over. For example, "Tools\\Help?" reports the part "Help?" once and stops at that first bad
    // part.
    for (size_t start = 0, end; start < name.size(); start = end + 1) {
        end = std::min(name.find('\\', start), name.size());
        std::string problem = end > start ? NameProblem(name.substr(start, end - start)) : "";
        if (!problem.empty()) {
            Report(true, "setup/setup.ini", line, "'" + name + "' has " + problem);
            break;
        }
    }
    // A shortcut's target and an association's program without a variable name program files.
    std::string target = type == 0 || type == 1 || type == 4 ? Field(task, 3) : type == 10 ? Field(task, 2) : "";
    // A drive letter or a leading backslash makes the target absolute, and such a target is not
    // looked for among the program files.
    bool absolute = target.size() > 1 && (target[1] == ':' || target[0] == '\\');
    // A target holding % is left to the path-variable check instead. Task types 2, 3, 5, 6, 8 and
    // 9 have no target here.
    if (!target.empty() && target.find('%') == std::string::npos && !absolute)
        NeedProgramFile(target, line, type == 10 ? "the program of the association" : "the shortcut's target");
    // Type 9 takes its file from the program files when its folder names %ProgDir%, else from the setup.
    if (type == 9 && Field(task, 2).find("%ProgDir%") != std::string::npos)
        NeedProgramFile(Field(task, 3), line, "the file to register or run");
    else if (type == 9)
        NeedSetupFile(Field(task, 3), line, "the file to register or run");
    // Every path field of the type is checked, and every unknown variable in them is reported.
    for (const int* field = PathFields(type); *field; ++field) CheckPathVariable(Field(task, *field), line, false);
    // Registry data may hold text between % signs of its own, which the setup writes as it is.
    if (type == 6) CheckPathVariable(Field(task, 5), line, true);
    std::string root = Field(task, 2);
    // A number, with an optional leading minus, is accepted as a root as it stands. The root is
    // read for every task but judged only for type 6.
    bool numbered = !root.empty() && std::all_of(root.begin() + (root[0] == '-'), root.end(), ::isdigit);
    if (type == 6 && !numbered && RootKeyNumber(root).empty())
        Report(true, "setup/setup.ini", line,
               "unknown root key '" + root + "' (give HKCR, HKCU, HKLM, HKU or the key's number)");
}

// A path's variable that the setup does not know stays in it as text: a folder named so, or a
// registry value. `nearMissesOnly`: only a variable close to a known one is taken for a misspelling.
void Checker::CheckPathVariable(const std::string& path, int line, bool nearMissesOnly) {
    // Only the first pair of % signs is looked at, so in "%ProgDir%\\%Foo%" only %ProgDir% is
    // checked. A path with fewer than two % signs returns at once.
    size_t open = path.find('%'), close = open == std::string::npos ? open : path.find('%', open + 1);
    if (close == std::string::npos) return;
    const std::string variable = path.substr(open, close - open + 1);
    const std::vector<std::string> variables(std::begin(kPathVariableNames), std::end(kPathVariableNames));
    // The match is exact and case-sensitive. For example, "%progdir%" is unknown here, and
    // Suggestion, which ignores case, offers %ProgDir%.
    if (std::any_of(variables.begin(), variables.end(), [&](const std::string& v) { return v == variable; })) return;
    const std::string hint = Suggestion(variable, variables);
    // Without nearMissesOnly any unknown variable is reported. With it, only one within two edits
    // of a known name is reported.
    if (!nearMissesOnly || !hint.empty())
        Report(true, "setup/setup.ini", line, "unknown path variable " + variable + hint);
}

void Checker::CheckLanguageList(const std::string& list, int line) {
    if (list.empty()) return;
    // Without the closing bar none of the files is checked. For example, "de.lng#7|en.lng#9|"
    // checks de.lng and en.lng.
    if (list.back() != '|') {
        Report(true, "setup/setup.ini", line, "the last entry of the language list lacks its closing '|'");
        return;
    }
    for (const std::string& file : LanguageFilesOf(list)) NeedSetupFile(file, line, "the language file");
}

void Checker::CheckSetupIni() {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(project.setup + "/setup.ini", bytes)) {
        Report(true, "setup/setup.ini", 0, "missing: the setup folder needs its setup.ini");
        return;
    }
    // The setup reads single bytes: in UTF-16 every key would be unknown.
    if ((bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) ||
        std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) {
        Report(true, "setup/setup.ini", 0, "this file is UTF-16: save it as ANSI or UTF-8");
        return;
    }
    std::vector<std::string> groups, keysOfGroup;
    for (const SetupIniKey& known : kSetupIniKeys)
        if (std::find(groups.begin(), groups.end(), known.group) == groups.end()) groups.push_back(known.group);
    std::string group;
    // knownGroup starts true so that keys before any group reach the check below, which reports
    // them as before the first group.
    bool knownGroup = true, hasProgExe = false, hasDefaultDir = false;
    int taskCount = -1;  // "Number" of UserTask; -1 before it is read
    std::vector<std::pair<int, int>> tasks;  // (task number, line)
    // Where each group and each key of a group came first, by name in lower case: the setup reads
    // the first of each and never the others.
    std::vector<std::pair<std::string, int>> firstLines;
    // Returns the earlier line of a name, or 0 after recording this one as the first. Line numbers
    // start at 1, so 0 tests false. Groups are kept as "[name]" and keys as "group]name", so the
    // two kinds cannot clash.
    auto firstLine = [&](std::string name, int line) {
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        auto first = std::find_if(firstLines.begin(), firstLines.end(), [&](const auto& f) { return f.first == name; });
        if (first != firstLines.end()) return first->second;
        firstLines.push_back({name, line});
        return 0;
    };
    // The lines of settings whose combination matters, 0 when absent.
    int installDataLine = 0, installModeLine = 0;
    // Admin holds when the file has no InstallMode, and the user-only checks below are then
    // skipped.
    InstallMode installMode = InstallMode::Admin;
    std::vector<std::pair<std::string, int>> taskLines;  // (task, line)
    std::string installData, dataDir;
    for (const IniLine& line : ReadIniLines(bytes)) {
        const std::string name = line.node.name.c_str(), value = line.node.value.c_str();
        if (line.node.kind == kSettingsGroup) {
            // A repeated group is still entered, so its keys are checked and can collide with keys
            // of the first one.
            if (int first = firstLine("[" + name + "]", line.number))
                Report(true, "setup/setup.ini", line.number,
                       "[" + name + "] again, first on line " + std::to_string(first) +
                           ": the setup reads only the first, never the keys here; merge the two");
            group = name;
            knownGroup = std::any_of(groups.begin(), groups.end(), [&](const std::string& g) { return SameText(g, name); });
            if (!knownGroup)
                Report(true, "setup/setup.ini", line.number, "unknown group [" + name + "]" + Suggestion(name, groups));
            // The keys of the current group serve both the unknown-key check and its suggestions.
            keysOfGroup.clear();
            for (const SetupIniKey& known : kSetupIniKeys)
                if (SameText(known.group, group)) keysOfGroup.push_back(known.key);
            continue;
        }
        // Keys under an unknown group are skipped, since the group itself was already reported.
        if (line.node.kind != kSettingsKey || !knownGroup) continue;
        // "Task" in any case, followed by at least one digit, inside [UserTask]. For example,
        // Task12 matches, while Task and Task1a do not.
        bool numberedTask = SameText(group, "UserTask") && name.size() > 4 && SameText(name.substr(0, 4), "Task") &&
                            std::all_of(name.begin() + 4, name.end(), ::isdigit);
        bool knownKey = numberedTask ||
                        std::any_of(keysOfGroup.begin(), keysOfGroup.end(), [&](const std::string& k) { return SameText(k, name); });
        if (group.empty() || !knownKey) {
            Report(true, "setup/setup.ini", line.number,
                   "unknown key " + name + (group.empty() ? " before the first group" : " in [" + group + "]") +
                       Suggestion(name, keysOfGroup));
            continue;
        }
        // A repeated key is reported and then skipped, so its value is never checked.
        if (int first = firstLine(group + "]" + name, line.number)) {
            Report(true, "setup/setup.ini", line.number,
                   name + " again in [" + group + "], first on line " + std::to_string(first) +
                       ": the setup reads only the first; remove one");
            continue;
        }
        if (numberedTask) {
            // The number after "Task". Task0 gives 0 and is flagged after the loop as never run.
            tasks.push_back({atoi(name.c_str() + 4), line.number});
            CheckTask(value, line.number);
            taskLines.push_back({value, line.number});
        }
        // atoi turns a value that is not a number into 0.
        if (SameText(group, "UserTask") && SameText(name, "Number")) taskCount = atoi(value.c_str());
        if (SameText(group, "Settings") && SameText(name, "ProgExe")) {
            // An empty ProgExe counts as missing.
            hasProgExe = !value.empty();
            NeedProgramFile(value, line.number, "the program");
        }
        if (SameText(group, "Settings") && SameText(name, "Language")) CheckLanguageList(value, line.number);
        if (SameText(group, "Settings") && SameText(name, "DefaultDir")) hasDefaultDir = !value.empty();
        if (SameText(group, "Settings") && (SameText(name, "DefaultDir") || SameText(name, "DataDir")))
            CheckPathVariable(value, line.number, false);
        if (SameText(group, "Settings") && SameText(name, "DataDir")) dataDir = value;
        if (SameText(group, "Settings") && SameText(name, "Architecture")) {
            const std::string problem = ArchitectureProblem(value, stubArchitecture);
            if (!problem.empty()) Report(true, "setup/setup.ini", line.number, problem);
        }
        if (SameText(group, "Settings") && SameText(name, "InstallMode")) {
            installModeLine = line.number;
            // On failure the message names the value as written.
            if (!ParseInstallMode(value.c_str(), installMode))
                Report(true, "setup/setup.ini", line.number, "InstallMode takes admin, user or choice, not '" + value + "'");
        }
        if (SameText(group, "Task") && SameText(name, "InstallData")) {
            installData = value;
            installDataLine = line.number;
        }
        // The setup names shortcuts and the uninstall entry after these; empty, they are named ".lnk" and none.
        if (value.empty() && ((SameText(group, "StartMenue") && SameText(name, "ProgLink")) ||
                              (SameText(group, "Info") && SameText(name, "Titel"))))
            Report(true, "setup/setup.ini", line.number,
                   name + " is empty: the shortcuts would be named \".lnk\" and no uninstall entry made; give the "
                          "product's name" + (SameText(name, "ProgLink") ? ", or leave the key out to use Titel" : ""));
        if (SameText(group, "Task") && SameText(name, "ScriptFile")) NeedSetupFile(value, line.number, "the script");
        for (const char* program : {"BeforeSetup", "WhileSetup", "AfterSetup"})
            if (SameText(group, "UserTask") && SameText(name, program)) NeedSetupFile(value, line.number, name);
    }
    // Raised after the whole file is read, so it counts a ProgExe in any position.
    if (!hasProgExe) Report(true, "setup/setup.ini", 0, "no ProgExe in [Settings]: the setup names no program");
    // An installation for the user alone refuses these tasks when it starts; the author hears now.
    for (const auto& [task, line] : taskLines) {
        // Only user and choice modes are checked; with admin the loop ends before its first task.
        if (installMode == InstallMode::Admin) break;
        // The setup reads a registry task's root as qbpack numbers it.
        std::string numbered = task;
        // Only the copy is renumbered; the reported task and line stay as written.
        NumberRoot(task, numbered, 0);
        // An empty result means the task touches nothing shared by every user.
        const Str place = MachineWidePlace(numbered.c_str());
        if (!place.empty())
            Report(true, "setup/setup.ini", line,
                   "InstallMode = " + std::string(installMode == InstallMode::User ? "user" : "choice") +
                       " (line " + std::to_string(installModeLine) + "): this task changes " + place.c_str() +
                       ", which every user shares; an installation for the user alone cannot (it would end with "
                       "exit code 13)");
    }
    // A separate data folder needs a first letter A, X or V and a last letter A or P.
    bool separateData = !installData.empty() && strchr("AXV", installData[0]) && strchr("AP", installData.back());
    // For example, InstallData = AA with no DataDir gives this error at the InstallData line.
    if (separateData && dataDir.empty())
        Report(true, "setup/setup.ini", installDataLine,
               "InstallData without DataDir in [Settings]: the data files would go straight into the application-data "
               "folder, where the uninstaller cannot remove them; give DataDir (such as DataDir = MyApp)");
    // Only a warning, since the user can still pick another folder.
    if (!hasDefaultDir)
        Report(false, "setup/setup.ini", 0,
               "no DefaultDir in [Settings]: a first installation is offered Program Files itself, which the setup "
               "refuses (give the product's folder, such as DefaultDir = MyApp)");
    // The setup runs Task1 to Task<Number> and no further.
    for (const auto& [number, line] : tasks)
        if (number < 1 || number > std::max(taskCount, 0))
            Report(false, "setup/setup.ini", line,
                   "Task" + std::to_string(number) + " lies beyond Number = " + std::to_string(std::max(taskCount, 0)) +
                       " of [UserTask] and is never run");
}

}  // namespace

std::string SetupIniValue(const std::string& path, const char* group, const char* key) {
    std::vector<uint8_t> bytes;
    // An unreadable file and a missing key both give "", which callers cannot tell apart.
    if (!ReadWholeFile(path, bytes)) return "";
    SettingsFile ini;
    // The whole file is parsed here, unlike ReadIniLines, which parses it line by line.
    ParseSettings(bytes.data(), (uint32_t)bytes.size(), ini);
    ini.isOpen = ini.readOnly = true;
    SettingsGroup(ini, group);
    return SettingsReadString(ini, key, "").c_str();
}

std::vector<std::string> LanguageFilesOf(const std::string& list) {
    std::vector<std::string> files;
    // Only entries closed by a bar are taken, and text after the last bar is dropped. For example,
    // "a.lng#1|b.lng|" gives a.lng and b.lng, and "||" gives an empty name.
    for (size_t start = 0, bar; (bar = list.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string entry = list.substr(start, bar - start);
        // Text from '#' on, the language number, is cut away.
        files.push_back(entry.substr(0, entry.find('#')));
    }
    return files;
}

bool NumberNamedRootKeys(std::vector<PackSource>& sources, std::string& error) {
    // Every source named setup.ini, in any letter case, is rewritten, whatever its folder.
    for (PackSource& source : sources) {
        if (!SameText(source.name, "setup.ini")) continue;
        std::vector<uint8_t> bytes;
        if (!ReadPackSource(source, bytes)) {
            // A read failure stops the whole pass with the path in `error`, and later sources are
            // left unchanged.
            error = "cannot read " + source.path;
            return false;
        }
        std::string text(bytes.begin(), bytes.end()), rewritten;
        bool changed = false;
        std::string group;
        // Each line is copied with its own line end, so apart from the replaced roots the
        // rewritten text matches the original byte for byte.
        for (size_t start = 0; start < text.size();) {
            const size_t end = NextLine(text.data(), text.size(), start);
            std::string line = text.substr(start, end - start);
            start = end;
            SettingsFile one;
            ParseSettings((const uint8_t*)line.data(), (uint32_t)line.size(), one);
            // The current group carries over to the following lines until the next group line.
            if (!one.nodes.empty() && one.nodes[0].kind == kSettingsGroup) group = one.nodes[0].name.c_str();
            const bool task = !one.nodes.empty() && one.nodes[0].kind == kSettingsKey && SameText(group, "UserTask");
            // In the value: the key's name may hold the same text.
            if (task && NumberRoot(one.nodes[0].value.c_str(), line, line.find('='))) changed = true;
            rewritten += line;
        }
        // An unchanged file keeps its content as on disk.
        if (!changed) continue;
        source.inMemory = true;
        source.content.assign(rewritten.begin(), rewritten.end());
    }
    return true;
}

ProjectFolders FoldersOf(const std::string& project) {
    // For example, "proj" gives "proj/setup", "proj/program" and "proj/data".
    return {project, project + "/setup", project + "/program", project + "/data"};
}

std::string ArchitectureProblem(const std::string& value, const std::string& stubArchitecture) {
    // Either name is accepted in any case, such as "X64".
    if (!SameText(value, "x86") && !SameText(value, "x64")) return "Architecture takes x86 or x64, not '" + value + "'";
    // An empty stubArchitecture skips the comparison with the setup program.
    if (stubArchitecture.empty() || SameText(value, stubArchitecture)) return "";
    // For example, value "x64" with stub "x86" gives the first message, and value "x86" with stub
    // "x64" gives the second.
    return SameText(value, "x64") ? "Architecture = x64: the x86 setup program cannot install a 64-bit product; build "
                                    "with --arch x64"
                                  : "Architecture = x86: the x64 setup program would install this 32-bit product into "
                                    "the 64-bit places; build with --arch x86";
}

std::vector<CheckFinding> CheckProject(const ProjectFolders& project, bool followLinks, const std::string& stubArchitecture) {
    Checker checker{project, {}, {}, stubArchitecture};
    // Without the setup folder this one finding is all that is returned.
    if (!IsDirectory(project.setup.c_str())) {
        checker.Report(true, "setup", 0, "missing: a project holds a folder setup/ with setup.ini");
        return checker.findings;
    }
    const LinkRule links{followLinks, project.root};
    std::vector<PackSource> setupFiles, programFiles, dataFiles;
    // A failed setup collection is reported, but the checks go on.
    checker.Collect(project.setup, setupFiles, links);
    // collected is false both when the folder is absent and when collecting failed.
    bool collected = IsDirectory(project.program.c_str()) && checker.Collect(project.program, programFiles, links);
    // The no-file finding comes for an absent folder or for one holding only folders. A failed
    // collection has already been reported and gets no second finding.
    if (!IsDirectory(project.program.c_str()) ||
        (collected && std::none_of(programFiles.begin(), programFiles.end(), [](const PackSource& s) { return !s.isDirectory; })))
        checker.Report(true, "program", 0, "the program folder holds no file: there is nothing to install");
    // The data folder is optional, and when it is absent nothing is reported.
    if (IsDirectory(project.data.c_str())) checker.Collect(project.data, dataFiles, links);
    // Must come before CheckSetupIni, whose file checks search this list for case-mismatch hints.
    checker.programFiles = programFiles;
    // An absent DefaultDir reads as "", which InstallFolderLength measures as the parent folder
    // alone.
    const std::string defaultDir = SetupIniValue(project.setup + "/setup.ini", "Settings", "DefaultDir");
    // The findings come in this order: names, then clashes, then setup.ini.
    checker.CheckNames(programFiles, defaultDir);
    checker.CheckNames(dataFiles, defaultDir);
    checker.CheckCollisions(programFiles, dataFiles);
    checker.CheckSetupIni();
    return checker.findings;
}

std::string FindingText(const CheckFinding& finding) {
    std::string where = finding.file + (finding.line ? ":" + std::to_string(finding.line) : "");
    return where + ": " + (finding.error ? "error: " : "warning: ") + finding.message;
}

bool HasErrors(const std::vector<CheckFinding>& findings) {
    // Warnings alone do not count.
    return std::any_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.error; });
}
