#include "uninstall_list.h"

#include <string.h>
#include <strings.h>

#include <algorithm>

#include "base/settings_file.h"
#include "setup/uninstall_data.h"

namespace {

const char kUninstaller[] = "Uninstall.exe";
const char kUninstallData[] = "uninstall.dat";

// Windows names: one file whatever the letter case.
bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The top-level name an entry sorts by among its neighbours: a folder's without its backslash.
std::string TopName(const PackSource& source) {
    return source.name.substr(0, source.name.find('\\'));
}

void AddUnique(std::vector<std::string>& items, const std::string& item) {
    for (const std::string& known : items)
        if (SameName(known, item)) return;
    items.push_back(item);
}

// The files that qbpack adds take the time of the newest program file, not the clock's, so that
// the same project always builds the same bytes.
uint64_t NewestTime(const std::vector<PackSource>& sources) {
    uint64_t newest = 0;
    for (const PackSource& source : sources)
        if (!source.isDirectory) newest = std::max(newest, source.lastWrite);
    return newest;
}

int Depth(const std::string& folder) { return (int)std::count(folder.begin(), folder.end(), '\\'); }

std::vector<std::string> AsStrings(const Vec<Str>& items) {
    std::vector<std::string> strings;
    for (const Str& item : items) strings.push_back(item.c_str());
    return strings;
}

Vec<Str> AsStrs(const std::vector<std::string>& items) {
    Vec<Str> strs;
    for (const std::string& item : items) strs.Push(Str(item.c_str(), (uint32_t)item.size()));
    return strs;
}

// Adds the files and folders of `sources` to the lists of `data` that `listed` names, after the
// entries they hold already (and the uninstall.dat that is being made, with `listSelf`).
void ListFiles(SettingsFile& data, const std::vector<PackSource>& sources, Listed listed, bool listSelf) {
    Vec<Str> known;
    ReadProgramFiles(data, known, listed);
    std::vector<std::string> files = AsStrings(known);
    ReadProgramFolders(data, known, listed);
    std::vector<std::string> folders = AsStrings(known);
    if (listSelf) AddUnique(files, kUninstallData);
    for (const PackSource& source : sources) {
        if (source.isDirectory)
            AddUnique(folders, source.name);
        else
            AddUnique(files, source.name);
    }
    std::stable_sort(files.begin(), files.end());
    // Deepest first, so that each folder is empty of folders when its turn comes.
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return Depth(a) != Depth(b) ? Depth(a) > Depth(b) : a < b;
    });
    WriteProgramLists(data, AsStrs(files), AsStrs(folders), listed);
}

}  // namespace

void InsertTopLevel(std::vector<PackSource>& sources, PackSource&& added) {
    auto at = std::find_if(sources.begin(), sources.end(),
                           [&](const PackSource& s) { return strcmp(TopName(s).c_str(), added.name.c_str()) > 0; });
    // Files taken over from a solid group stay behind the block they are stored in.
    while (at != sources.end() && IsTakenOverInBlockBefore(*at)) ++at;
    sources.insert(at, std::move(added));
}

PackSource* FindTopLevel(std::vector<PackSource>& sources, const char* name) {
    for (PackSource& source : sources)
        if (SameName(source.name, name)) return &source;
    return nullptr;
}

bool AddUninstallFiles(std::vector<PackSource>& sources, const std::vector<PackSource>& dataFiles,
                       const std::string& uninstaller, std::string& error) {
    const uint64_t addedTime = NewestTime(sources);
    if (!uninstaller.empty() && !FindTopLevel(sources, kUninstaller)) {
        PackSource added;
        added.name = kUninstaller;
        added.path = uninstaller;
        if (!IsFile(uninstaller.c_str())) {
            error = "cannot read the uninstaller " + uninstaller;
            return false;
        }
        added.creation = added.lastWrite = addedTime;
        InsertTopLevel(sources, std::move(added));
    }

    PackSource* shipped = FindTopLevel(sources, kUninstallData);
    std::vector<uint8_t> bytes;
    if (shipped && !ReadPackSource(*shipped, bytes)) {
        error = "cannot read " + shipped->path;
        return false;
    }
    // Parsed and changed in memory only: closing it writes nothing.
    SettingsFile data;
    ParseSettings(bytes.data(), (uint32_t)bytes.size(), data);
    data.isOpen = data.readOnly = true;

    ListFiles(data, sources, Listed::ProgramFiles, !shipped);
    if (!dataFiles.empty()) ListFiles(data, dataFiles, Listed::DataFiles, false);

    Str text = SerializeSettings(data);
    // The shipped file's name and times stay.
    PackSource generated;
    generated.name = shipped ? shipped->name : kUninstallData;
    generated.creation = shipped ? shipped->creation : addedTime;
    generated.lastWrite = shipped ? shipped->lastWrite : addedTime;
    generated.path = "the generated uninstall.dat";
    generated.inMemory = true;
    generated.content.assign(text.c_str(), text.c_str() + text.size());
    if (shipped)
        *shipped = std::move(generated);
    else
        InsertTopLevel(sources, std::move(generated));
    return true;
}
