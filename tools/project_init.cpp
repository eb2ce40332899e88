#include "project_init.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "project_check.h"
#include "texts/text_table.h"

namespace fs = std::filesystem;

namespace {

const char kExampleProgram[] = "hello.cmd";

// The commented setup.ini: the keys that the example needs are set, every other one is shown at
// its default behind a ";".
std::string SetupIniText(const std::string& title) {
    std::string text =
        "; setup.ini: what the setup installs and how. Lines that begin with ; are comments; a key\r\n"
        "; that is commented out keeps its default: the value shown, or what the comment above it\r\n"
        "; says where that is \"left out: ...\". Group and key names are compared without regard to\r\n"
        "; case; the spellings Titel, StartMenue and Unistall are the keys' own. docs/authoring.md\r\n"
        "; and docs/reference.md describe every key.\r\n";
    const std::pair<std::string, std::string> set[] = {
        {"ProgExe", kExampleProgram}, {"Language", "english.lng#9|"}, {"Titel", title}, {"Version", "1.0"},
        {"StartMenu", "1"},           {"DefaultDir", title}};  // a folder of its own in Program Files
    // Defaults that follow another key, shown as they come out, so that a line uncommented keeps
    // doing what the commented one did.
    const std::pair<std::string, std::string> following[] = {{"ProgLink", title}};
    std::string group;
    for (const SetupIniKey& key : kSetupIniKeys) {
        if (group != key.group) {
            group = key.group;
            text += "\r\n[" + group + "]\r\n";
            if (group == "UserTask")
                text += "; Tasks: Task1 = type|fields..., up to Task<Number>; for example a desktop shortcut:\r\n"
                        "; Task1 = 0|Hello|hello.cmd|-1||\r\n";
        }
        std::string value = key.defaultValue;
        bool chosen = false;
        for (const auto& [name, shown] : following)
            if (name == key.key) value = shown;
        for (const auto& [name, example] : set)
            if (name == key.key) {
                value = example;
                chosen = true;
            }
        text += "; " + std::string(key.effect) + "\r\n" + (chosen ? "" : "; ") + key.key + " = " + value + "\r\n";
    }
    return text;
}

// Every text of the language files with its English default. The defaults that name the product
// follow its Titel and Version: they stay commented out, so that they keep doing so.
std::string LanguageFileText(const std::string& title) {
    TextTable one, other;
    TextTableCreate(one, title.c_str(), "1.0");
    TextTableCreate(other, (title + "+").c_str(), "2.0");
    std::string text = "; english.lng: the texts of the setup and of its uninstaller in English.\r\n";
    std::string group;
    for (uint32_t number = 1; number <= kTextCount; ++number) {
        Text id = (Text)number;
        if (!*TextGroup(id)) continue;
        if (group != TextGroup(id)) {
            group = TextGroup(id);
            text += "\r\n[" + group + "]\r\n";
        }
        bool namesProduct = GetText(one, id) != GetText(other, id).c_str();
        // A text that spans lines is written with "|" for its line feeds, as the setup reads it.
        std::string value = GetText(one, id).c_str();
        std::replace(value.begin(), value.end(), '\n', '|');
        text += std::string(namesProduct ? "; " : "") + TextKey(id) + " = " + value + "\r\n";
    }
    return text;
}

bool WriteFile(const fs::path& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (out.good()) return true;
    error = "cannot write " + path.string();
    return false;
}

}  // namespace

bool InitProject(const std::string& project, std::string& error) {
    std::error_code failed;
    fs::path root(project);
    if (fs::exists(root, failed) && !fs::is_empty(root, failed)) {
        error = project + " exists and is not empty";
        return false;
    }
    if (!fs::create_directories(root / "setup", failed) || !fs::create_directories(root / "program", failed)) {
        error = "cannot make " + project;
        return false;
    }
    std::string title = root.filename().string();
    return WriteFile(root / "setup" / "setup.ini", SetupIniText(title), error) &&
           WriteFile(root / "setup" / "english.lng", LanguageFileText(title), error) &&
           WriteFile(root / "program" / kExampleProgram,
                     "@echo off\r\necho Hello from " + title + ".\r\npause\r\n", error);
}
