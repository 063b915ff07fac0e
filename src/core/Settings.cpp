// The updater's settings file and the managed application's configuration file.
#include "core/Settings.h"

#include <system_error>

#include "core/Folders.h"
#include "core/UpdaterState.h"

#include "platform/Files.h"
#include "platform/ProfileFile.h"

namespace {

constexpr const char* ConfigSection = "RenewWarden";

// Gives keys that stand before the first section header a section of our own: the old
// content follows the new header byte for byte.
void PrepareConfigFile(const std::string& path) {
    const std::string content = ReadFileBytes(path);
    ReplaceFileContents(path, std::string("[") + ConfigSection + "]\r\n" + content);
}

}  // namespace

std::string MissingSettingsMessage(const std::string& settingsPath) {
    return "The file: " + settingsPath + " is missing! Impossible to run the software.";
}

bool ReadSettings(std::string* missingFile) {
    TUpdaterState& state = UpdaterState;
    const std::string settingsPath = state.ExeDir + ExeFileNameWithExtension(".ini");
    if (!FileExists(settingsPath)) {
        if (missingFile) *missingFile = settingsPath;
        return false;
    }

    const TProfileFile settings(settingsPath);
    state.CheckRelease = settings.ReadBool("application", "check_release", true);
    state.AppName = settings.ReadString("application", "name", "");
    state.MainProgram = settings.ReadString("application", "main_program", "");
    state.MainDirectory = settings.ReadString("application", "main_directory", "");
    state.ProgramParameters = settings.ReadString("application", "program_parameters", "");
    state.ProcessPriority = settings.ReadInteger("application", "process_priority ", 2);
    if (!state.CheckRelease) return true;

    state.ConfigFileName = settings.ReadString("application", "filename_config", "");
    state.VersionKey = settings.ReadString("application", "param_appli_version", "");

    const std::string configPath = state.ExeDir + state.ConfigFileName;
    if (!TProfileFile(configPath).SectionHasKeys(ConfigSection)) PrepareConfigFile(configPath);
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
    return WriteProfileString(state.ExeDir + state.ConfigFileName, ConfigSection, state.VersionKey,
                              state.ReleaseVersion);
}
