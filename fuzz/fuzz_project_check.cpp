// qbpack's reading of a project: the checks of `qbpack lint` and `build` (setup.ini's groups, keys
// and task lines, the names of the files) and the build's reading of the setup folder (code page,
// root keys named in task lines). The project lives in memory. The input's first byte gives the
// number of lines that follow it and name the project's files, each "s", "p" or "d" (setup,
// program, data) and a path with slashes, a folder where it ends with one; the rest is setup.ini.
// Checked: every finding names a file of the project and a line of setup.ini, every group that the
// setup would see and not know is reported, and the task lines rewritten for the setup differ from
// what the author wrote only in root keys, which all become numbers.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/settings_file.h"
#include "base/text_ops.h"
#include "code_page.h"
#include "memory_file_system.h"
#include "project_check.h"

namespace {

const size_t kLargestInput = 0x4000;
const std::string kProject = "/project";

void Check(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "%s\n", what);
    abort();
}

// The same, naming the line of setup.ini as written and as rewritten.
void CheckLine(bool holds, const char* what, const SettingsNode& was, const SettingsNode& is) {
    if (!holds) fprintf(stderr, "'%s = %s' became '%s = %s'\n", was.name.c_str(), was.value.c_str(), is.name.c_str(), is.value.c_str());
    Check(holds, what);
}

// Makes the folders along `path` below the project, then the file or folder itself.
void Make(const std::string& path, bool folder, const uint8_t* bytes = nullptr, size_t size = 0) {
    for (size_t slash = path.find('/', kProject.size() + 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        CreateDirectoryAt(path.substr(0, slash).c_str());
    if (folder) {
        CreateDirectoryAt(path.c_str());
        return;
    }
    File file;
    if (file.CreateWrite(path.c_str())) file.Write(bytes, (uint32_t)size);
}

void RemoveTheProject() {
    auto& nodes = MemoryFileSystem();
    nodes.erase(nodes.lower_bound(kProject), nodes.lower_bound(kProject + "0"));  // '0' follows '/'
}

// Lays out the project; returns setup.ini's bytes.
std::vector<uint8_t> LayOut(const uint8_t* data, size_t size) {
    const ProjectFolders folders = FoldersOf(kProject);
    Make(kProject, true);
    for (const std::string* folder : {&folders.setup, &folders.program}) Make(*folder, true);
    size_t at = 1;
    for (uint32_t lines = size > 0 ? data[0] % 16 : 0; lines > 0 && at < size; --lines) {
        const uint8_t* end = (const uint8_t*)memchr(data + at, '\n', size - at);
        const size_t length = (end ? end - data : size) - at;
        const std::string line((const char*)data + at, length);
        at += length + 1;
        // A name that climbs out of its folder would leave files behind for the next input.
        if (line.size() < 2 || line.find("..") != std::string::npos) continue;
        const std::string& folder = line[0] == 's' ? folders.setup : line[0] == 'd' ? folders.data : folders.program;
        Make(folder + "/" + line.substr(1), line.back() == '/');
    }
    std::vector<uint8_t> ini(data + std::min(at, size), data + size);
    Make(folders.setup + "/setup.ini", false, ini.data(), ini.size());
    return ini;
}

bool IsRootKeyName(const Str& name) {
    for (const char* root : {"HKCR", "HKCU", "HKLM", "HKU", "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                             "HKEY_LOCAL_MACHINE", "HKEY_USERS"})
        if (name.size() == strlen(root) && strcasecmp(name.c_str(), root) == 0) return true;
    return false;
}

bool IsKnownGroup(const Str& name) {
    for (const SetupIniKey& key : kSetupIniKeys)
        if (strcasecmp(key.group, name.c_str()) == 0) return true;
    return false;
}

// A registry task of [UserTask] that names its root key.
bool NamesRootKey(const Str& group, const SettingsNode& node) {
    return node.kind == kSettingsKey && strcasecmp(group.c_str(), "UserTask") == 0 &&
           FieldOf(node.value, '|', 1) == "6" && IsRootKeyName(FieldOf(node.value, '|', 2));
}

void CheckFindings(const std::vector<CheckFinding>& findings, const std::vector<uint8_t>& ini) {
    // An LF or a CR alone ends a line.
    int lines = 1;
    for (size_t i = 0; i < ini.size(); ++i) lines += ini[i] == '\n' || (ini[i] == '\r' && (i + 1 == ini.size() || ini[i + 1] != '\n'));
    bool readAsText = true;
    for (const CheckFinding& finding : findings) {
        Check(!finding.message.empty(), "a finding without a message");
        Check(finding.file == "setup" || finding.file == "program" || finding.file == "data" || finding.file.compare(0, 6, "setup/") == 0 ||
                  finding.file.compare(0, 8, "program/") == 0 || finding.file.compare(0, 5, "data/") == 0,
              "a finding names no file of the project");
        Check(finding.line >= 0 && finding.line <= lines, "a finding names a line that setup.ini does not have");
        Check(finding.line == 0 || finding.file == "setup/setup.ini", "a line of a file other than setup.ini");
        Check(FindingText(finding).compare(0, finding.file.size(), finding.file) == 0, "a finding's text");
        readAsText &= !(finding.line == 0 && finding.message.find("UTF-16") != std::string::npos) &&
                      finding.message.compare(0, 8, "missing:") != 0;
    }
    if (!readAsText) return;
    // Every group that the setup would see in setup.ini and not know is reported.
    SettingsFile setupIni;
    ParseSettings(ini.data(), (uint32_t)ini.size(), setupIni);
    for (const SettingsNode& node : setupIni.nodes) {
        if (node.kind != kSettingsGroup || IsKnownGroup(node.name)) continue;
        const std::string reported = "unknown group [" + std::string(node.name.c_str()) + "]";
        bool found = false;
        for (const CheckFinding& finding : findings) found |= finding.message.compare(0, reported.size(), reported) == 0;
        Check(found, "a group that the setup does not know went unreported");
    }
}

// The build's reading of setup/: what it holds in the code page, root keys as numbers. The task
// lines rewritten differ from the written ones only in their root keys.
void CheckBuildReading() {
    std::vector<PackSource> sources;
    std::string error;
    if (!CollectPackSources(FoldersOf(kProject).setup, sources, error) ||
        !ConvertToCodePage(sources, kDefaultCodePage, true, error))
        return;
    std::vector<uint8_t> before;
    const PackSource* setupIni = nullptr;
    for (const PackSource& source : sources)
        if (source.name == "setup.ini") setupIni = &source;
    if (!setupIni || !ReadPackSource(*setupIni, before)) return;
    Check(NumberNamedRootKeys(sources, error), "the root keys of a readable setup.ini were not numbered");
    // A zero byte ends the text for the build's reading of a line, not for the setup's; lint
    // refuses such a file (it takes it for UTF-16), and the build never gets to read it.
    if (std::find(before.begin(), before.end(), 0) != before.end()) return;
    std::vector<uint8_t> after;
    Check(ReadPackSource(*setupIni, after), "the numbered setup.ini cannot be read");
    SettingsFile written, read;
    ParseSettings(before.data(), (uint32_t)before.size(), written);
    ParseSettings(after.data(), (uint32_t)after.size(), read);
    Check(written.nodes.size() == read.nodes.size(), "numbering the root keys changed the lines");
    Str group;
    for (uint32_t i = 0; i < read.nodes.size(); ++i) {
        const SettingsNode& was = written.nodes[i];
        const SettingsNode& is = read.nodes[i];
        CheckLine(was.kind == is.kind && was.name == is.name, "numbering the root keys changed a name", was, is);
        if (is.kind == kSettingsGroup) group = is.name;
        if (was.value == is.value) {
            // One with all its fields; lint names one that lacks some.
            CheckLine(!NamesRootKey(group, is) || CountOf(is.value, '|') < 4, "a registry task's root key was left as a name",
                      was, is);
            continue;
        }
        CheckLine(NamesRootKey(group, was), "a line that names no root key was rewritten", was, is);
        const Str number = FieldOf(is.value, '|', 2);
        const unsigned long root = strtoul(number.c_str(), nullptr, 10);
        CheckLine(number.size() == 10 && root >= 0x80000000ul && root <= 0x80000003ul, "a root key became no root key's number", was, is);
        for (uint32_t field = 1; field <= CountOf(was.value, '|') + 1; ++field)
            CheckLine(field == 2 || FieldOf(was.value, '|', field) == FieldOf(is.value, '|', field),
                  "numbering a root key changed another field", was, is);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kLargestInput) return -1;
    const std::vector<uint8_t> ini = LayOut(data, size);
    const std::vector<CheckFinding> findings = CheckProject(FoldersOf(kProject));
    CheckFindings(findings, ini);
    CheckBuildReading();
    RemoveTheProject();
    return 0;
}
