// The start of a setup as the setup program makes it: its own file opened as a package (trailer,
// index), every entry extracted into the workspace, setup.ini read for the start-up keys, the
// language file chosen from its list as a silent run chooses it, and the texts loaded from it over
// the defaults through the settings reader that read setup.ini. The files live in memory.
// The input: three bytes (how the package is laid out and damaged, and the user's language), then
// setup.ini and the language files english.lng, deutsch.lng and francais.lng, each part ended by
// two zero bytes. Checked: nothing is written outside the workspace; an undamaged package opens and
// extracts whole, each file as it was given; the language chosen is one that the list names; the
// texts read are those of the chosen file, as a fresh reader reads them.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/file_system.h"
#include "base/settings_file.h"
#include "base/text_ops.h"
#include "jc_compress.h"
#include "memory_file_system.h"
#include "package/pack_reader.h"
#include "package_builder.h"
#include "texts/language_choice.h"
#include "texts/text_table.h"

namespace {

const size_t kLargestInput = 0x4000;
const char* const kPartNames[] = {"setup.ini", "english.lng", "deutsch.lng", "francais.lng"};
const uint32_t kParts = sizeof kPartNames / sizeof *kPartNames;
const std::string kSetupExe = "/setup/Setup.exe";
// The setup's workspace, a folder of the temporary folder named with a trailing backslash.
const std::string kTemp = "/temp";
const std::string kWorkspace = kTemp + "/{workspace}";

void Check(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "%s\n", what);
    abort();
}

bool IsWithin(const std::string& path, const std::string& folder) {
    return path.compare(0, folder.size() + 1, folder + "/") == 0;
}

// The parts of the input after its three bytes, each ended by two zero bytes (or the input's end).
std::vector<std::vector<uint8_t>> Parts(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> parts;
    for (size_t at = 3; at < size && parts.size() < kParts;) {
        size_t end = at;
        while (end < size && !(data[end] == 0 && end + 1 < size && data[end + 1] == 0)) ++end;
        parts.emplace_back(data + at, data + end);
        at = end + 2;
    }
    return parts;
}

// The setup program: a stub now and then, and a package of the parts, each entry stored raw or as
// a block, the index too.
std::vector<uint8_t> LayOut(uint8_t layout, const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<Item> items;
    for (uint32_t i = 0; i < parts.size(); ++i) {
        Item item = FileItem(kPartNames[i], parts[i]);
        if (layout >> (i + 2) & 1 && !parts[i].empty()) {
            item.stored = JcCompress(parts[i].data(), (uint32_t)parts[i].size(), 1);
            // A block as long as its contents would read back as raw bytes.
            if (item.stored.size() == parts[i].size()) JcLengthenBlock(item.stored);
            item.claimedSize = (uint32_t)parts[i].size();
        }
        items.push_back(item);
    }
    std::vector<uint8_t> stub;
    if (layout & 1) stub = {'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4};
    return BuildPackage(items, layout >> 1 & 1, stub);
}

// One byte changed, cut or added at a place that the input picks, or none.
bool Damage(uint8_t how, uint8_t where, std::vector<uint8_t>& file) {
    const size_t at = (size_t)where * 37 % file.size();
    switch (how % 8) {
        case 1: file[at] ^= 1 << (where % 8); return true;
        case 2: file.resize(at); return true;
        case 3: file.insert(file.begin() + at, where); return true;
        case 4: file[file.size() - 1 - where % kPackTrailerSize] += 1; return true;
        default: return false;
    }
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    File file;
    Check(file.CreateWrite(path.c_str()) && file.Write(bytes.data(), (uint32_t)bytes.size()), "cannot write");
}

const std::vector<uint8_t>* FileAt(const std::string& path) {
    const auto found = MemoryFileSystem().find(path);
    return found == MemoryFileSystem().end() || !found->second.file ? nullptr : &found->second.file->bytes;
}

// Nothing but the setup program and the folders that lead to it lies outside the workspace.
void CheckNothingOutside() {
    for (const auto& node : MemoryFileSystem()) {
        const std::string& path = node.first;
        Check(path == "/" || path == "/setup" || path == kSetupExe || path == kTemp || path == kWorkspace ||
                  IsWithin(path, kWorkspace),
              "written outside the workspace");
    }
}

void RemoveTheWorkspace() {
    auto& nodes = MemoryFileSystem();
    nodes.erase(nodes.lower_bound(kWorkspace), nodes.lower_bound(kWorkspace + "0"));  // '0' follows '/'
}

// The start-up keys of setup.ini that choose and fill the texts.
struct StartupKeys {
    Str language, title, version;
};

// Returns the language file chosen, as a silent run of the setup chooses it.
Str ReadStartup(const Str& workspace, int32_t userLangId, TextTable& texts, StartupKeys& keys) {
    SettingsFile ini;
    SettingsOpen(ini, workspace + "setup.ini");
    SettingsGroup(ini, "Settings");
    SettingsReadText(ini, "Language", keys.language);
    SettingsGroup(ini, "Info");
    keys.title = SettingsReadString(ini, "Titel", "--- unkown ---");
    SettingsReadText(ini, "Version", keys.version);
    SettingsClose(ini);
    Str file;
    if (CountEntries(keys.language) < 2) {
        file = SingleLanguageFile(keys.language);
    } else {
        file = MatchUserLanguage(keys.language, userLangId);
        if (file.empty()) file = FieldOf(FieldOf(keys.language, '|', 1), '#', 1);
    }
    TextTableLoad(texts, ini, workspace + file, keys.title, keys.version);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > kLargestInput) return -1;
    const std::vector<std::vector<uint8_t>> parts = Parts(data, size);
    std::vector<uint8_t> file = LayOut(data[0], parts);
    const bool damaged = Damage(data[1], data[2], file);
    static const bool made = CreateDirectoryAt("/setup") && CreateDirectoryAt(kTemp.c_str());
    Check(made, "cannot make the folders");
    WriteFile(kSetupExe, file);
    Check(CreateDirectoryAt(kWorkspace.c_str()), "cannot make the workspace");
    const Str workspace = (kWorkspace + "\\").c_str();

    static TextTable texts;
    TextTableCreate(texts, "", "");
    PackArchive archive;
    PackStatus status = PackOpen(archive, kSetupExe.c_str());
    Check(damaged || status == PackStatus::Ok, "an undamaged package does not open");
    if (status == PackStatus::Ok) status = PackExtractAll(archive, workspace, "");
    CheckNothingOutside();
    Check(damaged || status == PackStatus::Ok, "an undamaged package does not extract");
    if (status != PackStatus::Ok) {
        RemoveTheWorkspace();
        return 0;
    }
    if (!damaged) {
        for (uint32_t i = 0; i < parts.size(); ++i) {
            const std::vector<uint8_t>* extracted = FileAt(kWorkspace + "/" + kPartNames[i]);
            Check(extracted && *extracted == parts[i], "a file was not extracted as it was given");
        }
    }

    StartupKeys keys;
    const int32_t userLangId = 7 + (data[1] >> 3) % 6;
    const Str chosen = ReadStartup(workspace, userLangId, texts, keys);
    Check(chosen.empty() || keys.language.Find(chosen.c_str()) != Str::npos, "a language that the list does not name");
    // The reader that read setup.ini gives the chosen file's texts as a fresh one does.
    static TextTable fresh;
    {
        SettingsFile settings;
        TextTableLoad(fresh, settings, workspace + chosen, keys.title, keys.version);
    }
    for (uint32_t number = 1; number <= kAllTextCount; ++number)
        Check(fresh.entries[number] == texts.entries[number], "the texts depend on the reader that loads them");
    RemoveTheWorkspace();
    return 0;
}
