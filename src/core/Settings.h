// Unit settings: the updater's settings file and the managed application's configuration file.
//
// Main thread. Reads and writes the files under UpdaterState.ExeDir; shows nothing: the
// caller tells the user what stopped a read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/HttpSession.h"

// The installed version of an installation whose configuration file holds no version key:
// lower than any release, so the first check offers the newest release. An installer writes
// the version it installs under the key instead.
inline constexpr const char* kUnrecordedVersion = "0";

// The channel of an installation whose settings name none.
inline constexpr const char* kStableChannel = "stable";

// The access type that INTERNET_OPEN_TYPE's number stands for: 0 preconfigured, 1 direct,
// 3 named proxy, 4 preconfigured without automatic proxy discovery (the numbers of the system
// the settings files were first written for); Unknown for any other number.
HttpAccess HttpAccessOfSetting(int32_t number);

// What kept ReadSettings from reading everything, for the caller to tell the user.
struct TSettingsFault {
    enum class Kind {
        None,
        // The settings file is missing, or is not a regular file or too large to be one:
        // nothing was read, and nothing can be started.
        SettingsMissing,
        SettingsUnusable,
        // The settings were read, but the configuration file cannot be used (no name for it,
        // not a regular file, too large): the installed version is unknown, so no release is
        // looked for; the application can be started as configured.
        ConfigurationUnusable,
    };
    Kind kind = Kind::None;
    std::string path;     // the file concerned
    std::string message;  // what to tell the user
};

// Fills the [application] fields of UpdaterState that launching needs, from check_release
// to the priority, as ReadSettings does first. False when the settings file cannot be read;
// `fault`, when given, then says why. Requires UpdaterState.ExeDir.
bool ReadApplicationSettings(TSettingsFault* fault = nullptr);

// Fills UpdaterState from the settings file and the managed application's configuration
// file. False when the settings file cannot be read (nothing changes then) or the
// configuration file cannot be used (the [application] fields are read); `fault`, when
// given, then says which. A configuration file that is missing or cannot be read or
// prepared raises std::system_error. Requires UpdaterState.ExeDir.
bool ReadSettings(TSettingsFault* fault = nullptr);

// The text of the box that tells the user the settings file is missing.
std::string MissingSettingsMessage(const std::string& settingsPath);

// The version under `versionKey` in the configuration file `configPath`, as SaveInstalledVersion
// writes it; empty when there is none.
std::string InstalledVersionIn(const std::string& configPath, const std::string& versionKey);

// Writes `version` under `versionKey` into the configuration file `configPath`, in the
// updater's own section. False when the file cannot be written.
bool SaveInstalledVersion(const std::string& configPath, const std::string& versionKey,
                          const std::string& version);
