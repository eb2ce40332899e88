#include "project_check.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

#include "base/file_system.h"
#include "base/settings_file.h"
#include "pack_writer.h"

namespace {

struct KnownKey {
    const char* group;
    const char* key;
};

// The keys of setup.ini that the setup reads, by group. "Task1", "Task2", ... of UserTask are
// matched apart.
const KnownKey kSetupIniKeys[] = {
    {"Settings", "ProgExe"},      {"Settings", "Split"},         {"Settings", "Language"},
    {"Settings", "DefaultDir"},   {"Settings", "DataDir"},       {"Settings", "NoCopyExt"},
    {"Info", "Titel"},            {"Info", "Version"},           {"Info", "GUID"},
    {"Info", "PrgSize"},          {"Info", "PrgFlag"},           {"Info", "Date"},
    {"Info", "Author"},           {"Info", "EMail"},             {"Info", "Web"},
    {"Task", "MutexString"},      {"Task", "Desktop"},           {"Task", "InstallData"},
    {"Task", "ProgParameter"},    {"Task", "StartProg"},         {"Task", "Reboot"},
    {"Task", "NoUninstall"},      {"Task", "StartMenu"},         {"Task", "ScriptFile"},
    {"StartMenue", "DefaultDir"}, {"StartMenue", "ProgLink"},    {"StartMenue", "Help"},
    {"StartMenue", "URL"},        {"StartMenue", "Exe"},         {"StartMenue", "IUpdater"},
    {"StartMenue", "Unistall"},   {"UserTask", "Number"},        {"UserTask", "BeforeSetup"},
    {"UserTask", "BeforeParam"},  {"UserTask", "WhileSetup"},    {"UserTask", "WhileParam"},
    {"UserTask", "AfterSetup"},   {"UserTask", "AfterParam"},    {"UserTask", "Uninst1Prog"},
    {"UserTask", "Uninst1Param"}, {"UserTask", "Uninst2Prog"},   {"UserTask", "Uninst2Param"},
};

// The fewest fields that each task type needs, its type included; 0 for a type that does nothing.
int FieldsNeeded(int type) {
    switch (type) {
        case 0: case 1: case 4: case 6: case 8: return 5;
        case 2: case 3: return 3;
        case 5: return 4;
        case 9: return 3;
        case 10: return 4;
        default: return 0;
    }
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// How many single-letter edits, letter case aside, turn one name into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            bool same = tolower((unsigned char)a[i - 1]) == tolower((unsigned char)b[j - 1]);
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// " (did you mean X?)" for the nearest of the names within two edits; "" for none.
std::string Suggestion(const std::string& name, const std::vector<std::string>& names) {
    std::string best;
    size_t bestDistance = 3;
    for (const std::string& candidate : names) {
        size_t distance = EditDistance(name, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best.empty() ? "" : " (did you mean " + best + "?)";
}

// One line of a settings file, read by the setup's own parser.
struct IniLine {
    int number;
    SettingsNode node;
};

std::vector<IniLine> ReadIniLines(const std::vector<uint8_t>& bytes) {
    std::vector<IniLine> lines;
    size_t start = bytes.size() >= 3 && memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    int number = 1;
    for (size_t at = start; at <= bytes.size(); ++at) {
        if (at < bytes.size() && bytes[at] != '\n') continue;
        SettingsFile one;
        ParseSettings(bytes.data() + start, (uint32_t)(at - start), one);
        if (!one.nodes.empty()) lines.push_back({number, one.nodes[0]});
        ++number;
        start = at + 1;
    }
    return lines;
}

struct Checker {
    const ProjectFolders& project;
    std::vector<CheckFinding> findings;

    void Report(bool error, const std::string& file, int line, const std::string& message) {
        findings.push_back({error, file, line, message});
    }
    // A file that the setup folder must hold, named in setup.ini at `line`.
    void NeedSetupFile(const std::string& name, int line, const std::string& what) {
        if (!name.empty() && !IsFile((project.setup + "/" + name).c_str()))
            Report(true, "setup/setup.ini", line, what + " '" + name + "' is not in the setup folder");
    }
    void NeedProgramFile(const std::string& name, int line, const std::string& what) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (!name.empty() && !IsFile((project.program + "/" + path).c_str()))
            Report(true, "setup/setup.ini", line, what + " '" + name + "' is not among the program files");
    }
    void CheckTask(const std::string& task, int line);
    void CheckLanguageList(const std::string& list, int line);
    void CheckSetupIni();
};

std::string Field(const std::string& task, int number) {
    size_t start = 0;
    for (int i = 1; i < number; ++i) {
        start = task.find('|', start);
        if (start == std::string::npos) return "";
        ++start;
    }
    size_t end = task.find('|', start);
    return task.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void Checker::CheckTask(const std::string& task, int line) {
    std::string typeText = Field(task, 1);
    bool numeric = !typeText.empty() && std::all_of(typeText.begin(), typeText.end(), ::isdigit);
    int type = numeric ? atoi(typeText.c_str()) : -1;
    int needed = numeric ? FieldsNeeded(type) : 0;
    if (needed == 0) {
        Report(true, "setup/setup.ini", line, "unknown task type '" + typeText + "' (types are 0 to 6, 8, 9 and 10)");
        return;
    }
    int fields = 1 + (int)std::count(task.begin(), task.end(), '|');
    if (fields < needed) {
        Report(true, "setup/setup.ini", line,
               "a task of type " + typeText + " needs " + std::to_string(needed) + " fields, this one has " +
                   std::to_string(fields));
        return;
    }
    if (type == 5 && Field(task, 5) != "0") NeedSetupFile(Field(task, 3), line, "the file to copy");
}

void Checker::CheckLanguageList(const std::string& list, int line) {
    if (list.empty()) return;
    if (list.back() != '|') {
        Report(true, "setup/setup.ini", line, "the last entry of the language list lacks its closing '|'");
        return;
    }
    for (size_t start = 0, bar; (bar = list.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string entry = list.substr(start, bar - start);
        NeedSetupFile(entry.substr(0, entry.find('#')), line, "the language file");
    }
}

void Checker::CheckSetupIni() {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(project.setup + "/setup.ini", bytes)) {
        Report(true, "setup/setup.ini", 0, "missing: the setup folder needs its setup.ini");
        return;
    }
    std::vector<std::string> groups, keysOfGroup;
    for (const KnownKey& known : kSetupIniKeys)
        if (std::find(groups.begin(), groups.end(), known.group) == groups.end()) groups.push_back(known.group);
    std::string group;
    bool knownGroup = true, hasProgExe = false;
    int taskCount = -1;  // "Number" of UserTask; -1 before it is read
    std::vector<std::pair<int, int>> tasks;  // (task number, line)
    for (const IniLine& line : ReadIniLines(bytes)) {
        const std::string name = line.node.name.c_str(), value = line.node.value.c_str();
        if (line.node.kind == kSettingsGroup) {
            group = name;
            knownGroup = std::any_of(groups.begin(), groups.end(), [&](const std::string& g) { return SameText(g, name); });
            if (!knownGroup)
                Report(true, "setup/setup.ini", line.number, "unknown group [" + name + "]" + Suggestion(name, groups));
            keysOfGroup.clear();
            for (const KnownKey& known : kSetupIniKeys)
                if (SameText(known.group, group)) keysOfGroup.push_back(known.key);
            continue;
        }
        if (line.node.kind != kSettingsKey || !knownGroup) continue;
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
        if (numberedTask) {
            tasks.push_back({atoi(name.c_str() + 4), line.number});
            CheckTask(value, line.number);
        }
        if (SameText(group, "UserTask") && SameText(name, "Number")) taskCount = atoi(value.c_str());
        if (SameText(group, "Settings") && SameText(name, "ProgExe")) {
            hasProgExe = !value.empty();
            NeedProgramFile(value, line.number, "the program");
        }
        if (SameText(group, "Settings") && SameText(name, "Language")) CheckLanguageList(value, line.number);
        if (SameText(group, "Task") && SameText(name, "ScriptFile")) NeedSetupFile(value, line.number, "the script");
        for (const char* program : {"BeforeSetup", "WhileSetup", "AfterSetup"})
            if (SameText(group, "UserTask") && SameText(name, program)) NeedSetupFile(value, line.number, name);
    }
    if (!hasProgExe) Report(true, "setup/setup.ini", 0, "no ProgExe in [Settings]: the setup names no program");
    // The setup runs Task1 to Task<Number> and no further.
    for (const auto& [number, line] : tasks)
        if (number < 1 || number > std::max(taskCount, 0))
            Report(false, "setup/setup.ini", line,
                   "Task" + std::to_string(number) + " lies beyond Number = " + std::to_string(std::max(taskCount, 0)) +
                       " of [UserTask] and is never run");
}

}  // namespace

ProjectFolders FoldersOf(const std::string& project) {
    return {project, project + "/setup", project + "/program", project + "/data"};
}

std::vector<CheckFinding> CheckProject(const ProjectFolders& project) {
    Checker checker{project, {}};
    if (!IsDirectory(project.setup.c_str())) {
        checker.Report(true, "setup", 0, "missing: a project holds a folder setup/ with setup.ini");
        return checker.findings;
    }
    std::vector<PackSource> programFiles;
    std::string error;
    if (!IsDirectory(project.program.c_str()) || !CollectPackSources(project.program, programFiles, error) ||
        std::none_of(programFiles.begin(), programFiles.end(), [](const PackSource& s) { return !s.isDirectory; }))
        checker.Report(true, "program", 0, "the program folder holds no file: there is nothing to install");
    checker.CheckSetupIni();
    return checker.findings;
}

std::string FindingText(const CheckFinding& finding) {
    std::string where = finding.file + (finding.line ? ":" + std::to_string(finding.line) : "");
    return where + ": " + (finding.error ? "error: " : "warning: ") + finding.message;
}

bool HasErrors(const std::vector<CheckFinding>& findings) {
    return std::any_of(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.error; });
}
