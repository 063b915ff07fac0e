// Unit misc: the process-wide record UpdaterState, the settings, the launch of the
// managed application and small file-system helpers.
//
// Everything here runs on the main thread. Texts are byte strings exactly as read from the
// profile files or received from the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class HttpSession;

struct TUpdaterState {
    std::string ExeDir;  // folder of the running updater, ending in "/"

    // [application]
    bool CheckRelease = false;
    std::string AppName;
    std::string MainProgram;
    std::string MainDirectory;
    std::string ProgramParameters;
    int32_t ProcessPriority = 0;
    std::string ConfigFileName;
    std::string VersionKey;
    std::string InstalledVersion;

    // [server]
    std::string ServerAddr1;
    std::string ServerAddr2;
    int32_t ConnectTimeout = 0;
    int32_t OpenType = 0;
    std::string ProxyServer;
    std::string ProxyLogin;
    std::string ProxyPassword;
    std::string LinkForUpdate;
    std::string ReleasePublicKey;  // minisign public key that signs release archives

    // What the release check learnt.
    std::shared_ptr<HttpSession> InternetSession;
    std::string ActiveServer;
    std::string ReleaseVersion;
    std::string ReleaseDate;

    // What the action list told.
    std::string DownloadServer1;
    std::string DownloadServer2;
    std::string DownloadDir;
    int32_t DownloadRetries = 0;
};

// The one process-wide record; zero-filled at start, touched only on the main thread.
extern TUpdaterState UpdaterState;

// File name of the running executable, without its folder.
std::string ExeFileName();
// Folder of the running executable, ending in "/".
std::string ExeFolder();

// Fills the [application] fields of UpdaterState that launching needs, from check_release
// to the priority, as ReadSettings does first. False only when the settings file is missing
// (after an "Error" message box). Requires UpdaterState.ExeDir.
bool ReadApplicationSettings();

// Fills UpdaterState from the settings file and the managed application's configuration
// file. False only when the settings file is missing (after an "Error" message box).
// Errors reading or preparing the configuration file propagate as std::system_error.
// Requires UpdaterState.ExeDir.
bool ReadSettings();

// Writes ReleaseVersion as the installed version into the configuration file.
// False when the file cannot be written.
bool SaveReleaseVersion();

// Starts the managed application as configured; never waits for it. True when it was
// started; false when the priority code says not to start it or the start failed.
bool LaunchManagedApplication();
// Starts a process from a command line (program first, shell-style quoting, no expansion)
// in a working folder with a priority code. 0 when created, -1 otherwise.
int StartProcess(const std::string& commandLine, const std::string& folder, int showMode,
                 int priority);
// Classification of the running system; -1 for every system the table does not know.
int WindowsKind();

// Folder for temporary files, ending in "/".
std::string TempFolder();
// Removes a folder with its content, into the trash where the volume has one.
bool DeleteFolder(const std::string& path);
