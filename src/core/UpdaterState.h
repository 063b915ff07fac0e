// Unit updaterstate: the process-wide record UpdaterState.
//
// Touched only on the main thread. Texts are byte strings exactly as read from the profile
// files or received from the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HttpSession.h"

struct TStartWatch;

struct TUpdaterState {
    std::string ExeDir;  // folder of the running updater, ending in "/"

    // [application]
    bool CheckRelease = false;
    std::string AppName;
    std::string MainProgram;
    std::string MainDirectory;
    std::string ProgramParameters;
    int32_t ProcessPriority = 0;
    // keep_previous: whether an upgrade keeps the version it replaces to return to.
    bool KeepPrevious = true;
    // start_watch: the seconds the first launch after an upgrade is watched for a failed
    // start; 0 watches none.
    int32_t StartWatchSeconds = 30;
    std::string ConfigFileName;
    std::string VersionKey;
    std::string InstalledVersion;
    // The channel the installation follows: "stable" (the default) sees only stable releases,
    // another channel the newest of its own and stable's.
    std::string Channel;
    // The arguments the updater was started with (a shortcut's files, say), passed on to the
    // application after ProgramParameters.
    std::vector<std::string> PassedArguments;

    // [server]
    std::string ServerAddr1;
    std::string ServerAddr2;
    int32_t ConnectTimeout = 0;
    HttpAccess OpenType = HttpAccess::Preconfigured;  // INTERNET_OPEN_TYPE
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

    // The first launch after an upgrade, watched until FinishStartWatch (Launch.h).
    std::shared_ptr<TStartWatch> StartWatch;
};

// The network settings of the record, as the HTTP layer takes them.
NetworkSettings NetworkSettingsOf(const TUpdaterState& state);

// The one process-wide record; zero-filled at start, touched only on the main thread.
extern TUpdaterState UpdaterState;
