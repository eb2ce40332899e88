/*
 * Reads the start-up keys of setup.ini into flat fields of SetupState, using the state's own
 * settings object, then chooses the language file and loads the text table. ComposeWindowTitle
 * joins a title and a version for a window caption. NamesAProduct tells whether setup.ini exists
 * and names ProgExe.
 */
#include "setup/setup_config.h"

#include "texts/language_choice.h"

void ReadStartupConfig(SetupState& state) {
    // A reference, so the opened file is the state's own object and the text table load below gets
    // that same object.
    SettingsFile& ini = state.settings;
    SettingsOpen(ini, state.SetupIniPath);
    SettingsGroup(ini, "Settings");
    state.Language = SettingsReadString(ini, "Language", "");
    state.ProgExe = SettingsReadString(ini, "ProgExe", "");
    state.Split = (int8_t)SettingsReadNumber(ini, "Split", 0);
    SettingsGroup(ini, "Info");
    // A missing Titel gets the fallback text shown here.
    state.Titel = SettingsReadString(ini, "Titel", "--- unkown ---");
    state.Version = SettingsReadString(ini, "Version", "");
    state.GUID = SettingsReadString(ini, "GUID", "");
    state.PrgSize = SettingsReadString(ini, "PrgSize", "");
    state.PrgFlag = SettingsReadNumber(ini, "PrgFlag", 1);
    SettingsGroup(ini, "Task");
    state.MutexString = SettingsReadString(ini, "MutexString", "");
    SettingsGroup(ini, "UserTask");
    struct {
        const char* key;
        Str* field;
    } const userTasks[] = {
        {"BeforeSetup", &state.BeforeSetup}, {"BeforeParam", &state.BeforeParam},
        {"WhileSetup", &state.WhileSetup},   {"WhileParam", &state.WhileParam},
        {"AfterSetup", &state.AfterSetup},   {"AfterParam", &state.AfterParam},
        {"Uninst1Prog", &state.Uninst1Prog}, {"Uninst1Param", &state.Uninst1Param},
        {"Uninst2Prog", &state.Uninst2Prog}, {"Uninst2Param", &state.Uninst2Param},
    };
    // Every task key defaults to "", which the user-task functions treat as no task.
    for (const auto& task : userTasks) *task.field = SettingsReadString(ini, task.key, "");
    SettingsClose(ini);

    // The user is asked for a language only when the run is not silent.
    state.LanguageFile = ChooseLanguage(state.UserLangId, state.Language, !state.Quiet);
    TextTableLoad(state.texts, ini, state.SetupTmpDir + state.LanguageFile, state.Titel, state.Version);
}

// For example, "Editor" with "" gives "Editor", and with "2.1" gives "Editor 2.1", with no
// trailing blank when the version is empty.
Str ComposeWindowTitle(const Str& titel, const Str& version) {
    return version.empty() ? titel : titel + " " + version;
}

// False when ProgExe is empty, even if setup.ini exists.
bool NamesAProduct(const SetupState& state) { return IsFile(state.SetupIniPath) && !state.ProgExe.empty(); }
