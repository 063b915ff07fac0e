// The updater's settings file and the managed application's configuration file.
#include "core/Settings.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/Folders.h"
#include "core/UpdaterState.h"
#include "platform/Files.h"
#include "documents/ProfileFile.h"
#include "platform/RegularFile.h"

namespace {

// Shared by the reading, the inserted header and SaveInstalledVersion; with another name, versions
// already recorded would no longer be found.
constexpr const char* ConfigSection = "RenewWarden";

// Follows the executable's name: "updater" in "/opt/app/" reads "/opt/app/updater.ini", and a
// renamed copy reads another file.
std::string SettingsFilePath() { return UpdaterState.ExeDir + ExeFileNameWithExtension(".ini"); }

// The settings file, or nothing with `fault` saying why.
std::optional<TProfileFile> LoadSettings(TSettingsFault* fault) {
    const std::string path = SettingsFilePath();
    // The size limit is passed to the read and again to Why, so the message speaks of the same
    // bound.
    const TRegularFileRead read = ReadRegularFile(path, TProfileFile::MaxFileBytes);
    if (read.Read()) return TProfileFile::FromText(read.bytes);
    if (fault) {
        fault->path = path;
        // A missing file gets its own kind and the shared message; every other failure is reported
        // as unusable with the reason from Why.
        if (read.result == TRegularFileRead::Result::Missing) {
            fault->kind = TSettingsFault::Kind::SettingsMissing;
            fault->message = MissingSettingsMessage(path);
        } else {
            fault->kind = TSettingsFault::Kind::SettingsUnusable;
            fault->message = "The file: " + path + " " + read.Why(TProfileFile::MaxFileBytes) +
                             "! Impossible to run the software.";
        }
    }
    return std::nullopt;
}

// Fills the fields that launching needs, for both ReadApplicationSettings and ReadSettings. The
// third argument of each read is the value used when the key is absent. start_watch is forced into
// 0 to 3600: -5 becomes 0, which watches nothing, and 7200 becomes 3600.
void ReadApplicationSection(const TProfileFile& settings) {
    TUpdaterState& state = UpdaterState;
    state.CheckRelease = settings.ReadBool("application", "check_release", true);
    state.AppName = settings.ReadString("application", "name", "");
    state.MainProgram = settings.ReadString("application", "main_program", "");
    state.MainDirectory = settings.ReadString("application", "main_directory", "");
    state.ProgramParameters = settings.ReadString("application", "program_parameters", "");
    state.ProcessPriority = settings.ReadInteger("application", "process_priority ", 2);
    state.KeepPrevious = settings.ReadBool("application", "keep_previous", true);
    // An hour is far longer than any start; the bound keeps the wait's arithmetic in range.
    state.StartWatchSeconds =
        std::clamp(settings.ReadInteger("application", "start_watch", 30), 0, 3600);
}

// Fills `fault` when the caller gave one and returns false in every case, so ReadSettings can
// report and leave in one statement.
bool ConfigurationUnusable(TSettingsFault* fault, const std::string& path,
                           const std::string& problem) {
    if (fault) {
        fault->kind = TSettingsFault::Kind::ConfigurationUnusable;
        fault->path = path;
        fault->message =
            problem + ": the application is started without looking for a new release.";
    }
    return false;
}

}  // namespace

// 2 has no meaning here and gives Unknown like any other unlisted number, rather than falling back
// to a default. An absent setting is read as 0 by ReadSettings and so is Preconfigured.
HttpAccess HttpAccessOfSetting(int32_t number) {
    switch (number) {
        case 0:
            return HttpAccess::Preconfigured;
        case 1:
            return HttpAccess::Direct;
        case 3:
            return HttpAccess::NamedProxy;
        case 4:
            return HttpAccess::PreconfiguredNoAuto;
        default:
            return HttpAccess::Unknown;
    }
}

std::string MissingSettingsMessage(const std::string& settingsPath) {
    return "The file: " + settingsPath + " is missing! Impossible to run the software.";
}

bool ReadApplicationSettings(TSettingsFault* fault) {
    const std::optional<TProfileFile> settings = LoadSettings(fault);
    if (!settings) return false;
    ReadApplicationSection(*settings);
    return true;
}

// Works in a fixed order: the settings file, its application section, the configuration file, then
// the server section. A failure at the configuration file therefore leaves the launch fields
// filled and the server fields untouched.
bool ReadSettings(TSettingsFault* fault) {
    TUpdaterState& state = UpdaterState;
    const std::optional<TProfileFile> loaded = LoadSettings(fault);
    if (!loaded) return false;
    const TProfileFile& settings = *loaded;
    ReadApplicationSection(settings);
    // With the check switched off, success is reported without touching the configuration file, so
    // a missing one does not matter; the version, channel and server fields keep their earlier
    // values.
    if (!state.CheckRelease) return true;

    state.ConfigFileName = settings.ReadString("application", "filename_config", "");
    state.VersionKey = settings.ReadString("application", "param_appli_version", "");
    state.Channel = settings.ReadString("application", "channel", kStableChannel);
    // The default above serves an absent key; this line gives a channel that reads as empty the
    // same meaning.
    if (state.Channel.empty()) state.Channel = kStableChannel;

    const std::string configPath = state.ExeDir + state.ConfigFileName;
    // Tested before the read, because an empty name would make configPath the folder ExeDir. The
    // fault names the settings file, where the name has to be entered.
    if (state.ConfigFileName.empty()) {
        return ConfigurationUnusable(
            fault, SettingsFilePath(),
            "The file: " + SettingsFilePath() + " names no configuration file (filename_config)");
    }
    // Anything but a regular file of a sane size is left as it is: a FIFO would stall every
    // start, a huge file exhaust it.
    TRegularFileRead config = ReadRegularFile(configPath, TProfileFile::MaxFileBytes);
    // Two kinds of failure part here: a file of the wrong type or size is a fault the caller can
    // explain and still launch, while a missing or unreadable one is thrown with its system error.
    switch (config.result) {
        case TRegularFileRead::Result::Read:
            break;
        case TRegularFileRead::Result::NotRegular:
        case TRegularFileRead::Result::TooLarge:
            return ConfigurationUnusable(
                fault, configPath,
                "The file: " + configPath + " " + config.Why(TProfileFile::MaxFileBytes));
        case TRegularFileRead::Result::Missing:
        case TRegularFileRead::Result::Failed:
            throw std::system_error(config.error, std::generic_category(), configPath);
    }
    TProfileFile configuration = TProfileFile::FromText(config.bytes);
    // Only a file without the header gets one, its old content following byte for byte: a
    // section without keys is still there, and inserting again would add a header line at
    // every start.
    if (!configuration.HasSection(ConfigSection)) {
        // The header goes in front, so keys that stood before any section now belong to this one:
        // "version=1.2" becomes "[RenewWarden]", a line end, then "version=1.2".
        const std::string prepared = std::string("[") + ConfigSection + "]\r\n" + config.bytes;
        ReplaceFileContents(configPath, prepared);
        // Parsed again from the text just written, because the version below is looked up in this
        // section.
        configuration = TProfileFile::FromText(prepared);
    }
    // A missing key gives "0" rather than an empty text, so the first check finds every release
    // newer.
    state.InstalledVersion =
        configuration.ReadString(ConfigSection, state.VersionKey, kUnrecordedVersion);

    state.ServerAddr1 = settings.ReadString("server", "server_addr1", "");
    state.ServerAddr2 = settings.ReadString("server", "server_addr2", "");
    state.ConnectTimeout = settings.ReadInteger("server", "internet_option_connect_timeout", 5);
    // The number is translated at once; the rest of the updater sees only the HttpAccess value.
    state.OpenType = HttpAccessOfSetting(settings.ReadInteger("server", "INTERNET_OPEN_TYPE", 0));
    state.ProxyServer = settings.ReadString("server", "PROXY_SERVER", "");
    state.ProxyLogin = settings.ReadString("server", "PROXY_LOGIN", "");
    state.ProxyPassword = settings.ReadString("server", "PROXY_PASSWORD", "");
    state.LinkForUpdate = settings.ReadString("server", "link_for_update", "");
    state.ReleasePublicKey = settings.ReadString("server", "release_public_key", "");

    // Proxy details left in the file under another access type are dropped, so NetworkSettingsOf
    // does not hand a login or password to a connection that names no proxy.
    if (state.OpenType != HttpAccess::NamedProxy) {
        state.ProxyServer.clear();
        state.ProxyLogin.clear();
        state.ProxyPassword.clear();
    }
    return true;
}

// Reads the given file afresh and leaves UpdaterState alone. Unlike ReadSettings it answers an
// absent key with an empty text, not "0", so the caller can tell that nothing is recorded.
std::string InstalledVersionIn(const std::string& configPath, const std::string& versionKey) {
    return TProfileFile(configPath).ReadString(ConfigSection, versionKey, "");
}

// Writes to the same section that ReadSettings and InstalledVersionIn read.
// UpdaterState.InstalledVersion is not changed here.
bool SaveInstalledVersion(const std::string& configPath, const std::string& versionKey,
                          const std::string& version) {
    return WriteProfileString(configPath, ConfigSection, versionKey, version);
}
