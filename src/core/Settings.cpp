// The updater's settings file and the managed application's configuration file.
#include "core/Settings.h"

#include <system_error>

#include "core/Folders.h"
#include "core/UpdaterState.h"

#include "platform/Files.h"
#include "platform/ProfileFile.h"

namespace {

constexpr const char* ConfigSection = "RenewWarden";

// Gives the file a section of our own, with the keys that stand before the first section
// header: the old content follows the new header byte for byte.
void PrepareConfigFile(const std::string& path) {
    const std::string content = ReadFileBytes(path);
    ReplaceFileContents(path, std::string("[") + ConfigSection + "]\r\n" + content);
}

std::string SettingsFilePath() { return UpdaterState.ExeDir + ExeFileNameWithExtension(".ini"); }

// False when the settings file is missing, with its path in `missingFile` when given.
bool SettingsFileExists(std::string* missingFile) {
    const std::string path = SettingsFilePath();
    if (FileExists(path)) return true;
    if (missingFile) *missingFile = path;
    return false;
}

void ReadApplicationSection(const TProfileFile& settings) {
    TUpdaterState& state = UpdaterState;
    state.CheckRelease = settings.ReadBool("application", "check_release", true);
    state.AppName = settings.ReadString("application", "name", "");
    state.MainProgram = settings.ReadString("application", "main_program", "");
    state.MainDirectory = settings.ReadString("application", "main_directory", "");
    state.ProgramParameters = settings.ReadString("application", "program_parameters", "");
    state.ProcessPriority = settings.ReadInteger("application", "process_priority ", 2);
}

}  // namespace

std::string MissingSettingsMessage(const std::string& settingsPath) {
    return "The file: " + settingsPath + " is missing! Impossible to run the software.";
}

bool ReadApplicationSettings(std::string* missingFile) {
    if (!SettingsFileExists(missingFile)) return false;
    ReadApplicationSection(TProfileFile(SettingsFilePath()));
    return true;
}

bool ReadSettings(std::string* missingFile) {
    TUpdaterState& state = UpdaterState;
    if (!SettingsFileExists(missingFile)) return false;

    const TProfileFile settings(SettingsFilePath());
    ReadApplicationSection(settings);
    if (!state.CheckRelease) return true;

    state.ConfigFileName = settings.ReadString("application", "filename_config", "");
    state.VersionKey = settings.ReadString("application", "param_appli_version", "");

    const std::string configPath = state.ExeDir + state.ConfigFileName;
    // Only a file without the header gets one: a section without keys is still there, and
    // inserting again would add a header line at every start.
    if (!TProfileFile(configPath).HasSection(ConfigSection)) PrepareConfigFile(configPath);
    state.InstalledVersion =
        TProfileFile(configPath).ReadString(ConfigSection, state.VersionKey, "1.0");

    state.ServerAddr1 = settings.ReadString("server", "server_addr1", "");
    state.ServerAddr2 = settings.ReadString("server", "server_addr2", "");
    state.ConnectTimeout = settings.ReadInteger("server", "internet_option_connect_timeout", 5);
    state.OpenType = settings.ReadInteger("server", "INTERNET_OPEN_TYPE", 0);
    state.ProxyServer = settings.ReadString("server", "PROXY_SERVER", "");
    state.ProxyLogin = settings.ReadString("server", "PROXY_LOGIN", "");
    state.ProxyPassword = settings.ReadString("server", "PROXY_PASSWORD", "");
    state.LinkForUpdate = settings.ReadString("server", "link_for_update", "");
    state.ReleasePublicKey = settings.ReadString("server", "release_public_key", "");

    constexpr int32_t NamedProxy = 3;
    if (state.OpenType != NamedProxy) {
        state.ProxyServer.clear();
        state.ProxyLogin.clear();
        state.ProxyPassword.clear();
    }
    return true;
}

bool SaveReleaseVersion() {
    const TUpdaterState& state = UpdaterState;
    return SaveInstalledVersion(state.ExeDir + state.ConfigFileName, state.VersionKey,
                                state.ReleaseVersion);
}

bool SaveInstalledVersion(const std::string& configPath, const std::string& versionKey,
                          const std::string& version) {
    return WriteProfileString(configPath, ConfigSection, versionKey, version);
}
