/*
 * Registers the installed product with Windows and writes the uninstaller's data file.
 * RegisterUninstall fills one key below kUninstallKey, under the per-user or machine root that
 * UninstallRoot picks from the run, with text values and then numbers. WriteUninstallData opens
 * uninstall.dat in the installation directory, lets the four-argument WriteUninstallData fill it,
 * and closes it.
 */
#include "integration/uninstall.h"

#include <windows.h>

#include "base/registry.h"
#include "integration/shortcuts.h"
#include "base/text_ops.h"

void RegisterUninstall(const SetupState& state, const Str& keyName, const Str& displayName, const Str& publisher,
                       const Str& address, const Str& contact, const Str& displayIcon, const Str& uninstallCommand) {
    // A non-empty GUID in the configuration names the key and `keyName` is then unused.
    Str key = kUninstallKey + (state.config.GUID.empty() ? keyName : state.config.GUID);
    const HKEY root = UninstallRoot(state.run.PerUser);
    // Deployment tools run the quiet command as it stands, so its path is quoted.
    Str quietCommand = "\"" + uninstallCommand + "\" /Q";
    SYSTEMTIME today;
    GetLocalTime(&today);
    char date[16];
    // The install date as eight digits, year, month and day, from the local clock.
    wsprintfA(date, "%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
    const Str installDate = date;
    struct {
        const char* name;
        const Str& data;
    } const values[] = {
        {"DisplayName", displayName}, {"DisplayIcon", displayIcon}, {"Publisher", publisher},
        {"URLInfoAbout", address},    {"HelpLink", address},        {"Contact", contact},
        {"UninstallString", uninstallCommand}, {"QuietUninstallString", quietCommand},
        {"DisplayVersion", state.config.Version}, {"InstallLocation", state.paths.InstallDir},
        {"InstallDate", installDate},
    };
    for (const auto& value : values) RegistryWriteString(root, key, value.name, value.data);
    // Kilobytes, rounded up; the setup offers no change or repair of an installed product.
    const struct {
        const char* name;
        DWORD number;
    } numbers[] = {
        {"EstimatedSize", (DWORD)((state.run.InstalledBytes + 1023) >> 10)}, {"NoModify", 1}, {"NoRepair", 1}};
    for (const auto& value : numbers) RegistryWriteNumber(root, key, value.name, value.number);
}

void WriteUninstallData(const SetupState& state) {
    const ProductConfig& config = state.config;
    // Without ProgLink the program's entry is named after ProgExe cut at its '.'.
    Str progLink = config.ProgLink.empty() ? UpTo(config.ProgExe, '.') : config.ProgLink;
    SettingsFile data;
    SettingsOpen(data, state.paths.InstallDir + kUninstallDataName);
    WriteUninstallData(data, state, progLink, StartMenuLinkPaths(state, progLink));
    SettingsClose(data);
}
