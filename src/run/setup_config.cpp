/*
 * Reads the start-up keys of setup.ini in the workspace into state.config, one group after
 * another, then picks the language file and loads the text table from the workspace.
 * ReadStartupConfig relies on SetupIniPath, SetupTmpDir and the switches being set already, so it
 * runs once the setup's package has been unpacked.
 */
#include "run/setup_config.h"

#include "base/run_log.h"
#include "base/text_ops.h"
#include "texts/language_choice.h"

void ReadStartupConfig(SetupState& state) {
    SettingsFile ini;
    SettingsOpen(ini, state.paths.SetupIniPath);
    SettingsGroup(ini, "Settings");
    SettingsReadText(ini, "Language", state.config.Language);
    SettingsReadText(ini, "ProgExe", state.config.ProgExe);
    state.config.Split = (int8_t)SettingsReadNumber(ini, "Split", 0);
    // Only "x64", in any letter case, sets Product64. A missing Architecture key reads as "" and
    // so gives false.
    state.config.Product64 = EqualsIgnoringCase(SettingsReadString(ini, "Architecture", ""), "x64");
    SettingsGroup(ini, "Info");
    // Titel has a fallback text, so the product log line and the text table always get some title.
    state.config.Titel = SettingsReadString(ini, "Titel", "--- unkown ---");
    SettingsReadText(ini, "Version", state.config.Version);
    SettingsReadText(ini, "GUID", state.config.GUID);
    SettingsReadText(ini, "PrgSize", state.config.PrgSize);
    state.config.PrgFlag = SettingsReadNumber(ini, "PrgFlag", 1);
    SettingsGroup(ini, "Task");
    SettingsReadText(ini, "MutexString", state.config.MutexString);
    SettingsGroup(ini, "UserTask");
    struct {
        const char* key;
        Str* field;
    } const userTasks[] = {
        {"BeforeSetup", &state.config.BeforeSetup}, {"BeforeParam", &state.config.BeforeParam},
        {"WhileSetup", &state.config.WhileSetup},   {"WhileParam", &state.config.WhileParam},
        {"AfterSetup", &state.config.AfterSetup},   {"AfterParam", &state.config.AfterParam},
        {"Uninst1Prog", &state.config.Uninst1Prog}, {"Uninst1Param", &state.config.Uninst1Param},
        {"Uninst2Prog", &state.config.Uninst2Prog}, {"Uninst2Param", &state.config.Uninst2Param},
    };
    // All ten UserTask keys are read through this one table. A new task key needs a row in the
    // table and a Str field in the config.
    for (const auto& task : userTasks) SettingsReadText(ini, task.key, *task.field);
    SettingsClose(ini);
    RunLog("Product", state.config.Titel + " " + state.config.Version);

    // ChooseLanguage may ask the user only when the run is not silent. Its result is a file name
    // within the workspace, because the next step puts SetupTmpDir in front of it.
    state.paths.LanguageFile = ChooseLanguage(state.run.UserLangId, state.config.Language, !state.switches.Quiet);
    // The title and version go along so that the text table can use them in its texts.
    TextTableLoad(state.run.texts, ini, state.paths.SetupTmpDir + state.paths.LanguageFile, state.config.Titel, state.config.Version);
}

// False when setup.ini exists but ProgExe is empty, as well as when the file is missing.
bool NamesAProduct(const SetupState& state) { return IsFile(state.paths.SetupIniPath) && !state.config.ProgExe.empty(); }
