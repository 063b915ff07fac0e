// Unit misc: the updater's settings file and the managed application's configuration file.
//
// Main thread. Reads and writes the files under UpdaterState.ExeDir; shows nothing: the
// caller tells the user about a missing settings file.
#pragma once

#include <string>

// Fills the [application] fields of UpdaterState that launching needs, from check_release
// to the priority, as ReadSettings does first. False only when the settings file is
// missing; `missingFile`, when given, then holds its full path. Requires UpdaterState.ExeDir.
bool ReadApplicationSettings(std::string* missingFile = nullptr);

// Fills UpdaterState from the settings file and the managed application's configuration
// file. False only when the settings file is missing; `missingFile`, when given, then holds
// its full path. Errors reading or preparing the configuration file propagate as
// std::system_error. Requires UpdaterState.ExeDir.
bool ReadSettings(std::string* missingFile = nullptr);

// The text of the box that tells the user the settings file is missing.
std::string MissingSettingsMessage(const std::string& settingsPath);

// Writes ReleaseVersion as the installed version into the configuration file.
// False when the file cannot be written.
bool SaveReleaseVersion();

// Writes `version` under `versionKey` into the configuration file `configPath`, in the
// updater's own section. False when the file cannot be written.
bool SaveInstalledVersion(const std::string& configPath, const std::string& versionKey,
                          const std::string& version);
