// Unit ManageCheck: the release check at start-up. It asks the first update server, then the
// second, for the newest release (request 1) and picks the server for the rest of the run.
//
// Main thread; blocks while a fetch runs (per server at most about ConnectTimeout seconds
// until its answer begins, then the reply deadline). Writes ExeDir, the settings, InternetSession,
// ReleaseVersion, ReleaseDate and ActiveServer of UpdaterState.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/RolloutNumber.h"
#include "core/Settings.h"
#include "platform/HttpSession.h"
#include "updateclient/GetInternetData.h"
#include "updateclient/InternetSession.h"
#include "updateclient/UpdateProtocol.h"

class TManageCheck {
  public:
    // Where the updater lives, which probe its sessions ask and how long a begun reply may
    // take; tests point the first two elsewhere and shorten the last.
    struct Environment {
        std::function<std::string()> exeFolder;  // ExeFolder when empty
        std::string probeUrl = kProbeUrl;
        std::chrono::seconds replyDeadline = kUpdateReplyDeadline;
    };

    TManageCheck() : TManageCheck(Environment{}) {}
    explicit TManageCheck(Environment environment) : Env(std::move(environment)) {}
    // Ends the check's work: closes its session, which ends a request still pending on it at
    // once, and waits for the fetch's threads. Blocks at most as long as they take to see it.
    ~TManageCheck();
    TManageCheck(const TManageCheck&) = delete;
    TManageCheck& operator=(const TManageCheck&) = delete;

    // The installation the check is for, ending in "/".
    std::string InstallationFolder() const;

    // The whole check: true only when a server named a non-empty release version newer than
    // the installed one and, with a publisher key set, the release's signed rollout share
    // (checked by RolloutShareOf) takes in this installation's rollout number (a share that
    // does not verify or cannot be checked offers nothing; Problem says why, as it does for
    // an installation outside the share); or an older one whose signed action list withdraws
    // the installed version (Withdrawn then names it; one more fetch of requests 3 and 4).
    // A share that left the installation out is remembered beside its rollout number, and the
    // same signature bytes for the same release decide the next start without RolloutShareOf
    // (OutsideShareVerdict.h); the remembered verdict goes once the release is offered.
    // False when the settings cannot be read or the configuration file cannot be used
    // (SettingsFault then says why, for the caller to tell the user), checking is off, no
    // session can be opened or no server gave a version (Problem then says why). Errors
    // reading the settings propagate.
    bool IsNewReleaseAvailable();

    // Sends request 1 to `address` and returns once the reply has been handled; notes in
    // Asked what came of it. An empty address is not asked.
    void AskServer(const std::string& address);

    // Request 1's completion handler: splits the body at its first ";" into ReleaseVersion and
    // ReleaseDate; with no body, or a version that is no text (see ReleaseVersionFault), both
    // stay as they were and RefusedReply says why.
    void ReleaseReplyReceived(const std::optional<std::string>& body);

    TSettingsFault SettingsFault;  // what kept IsNewReleaseAvailable from reading the settings
    // One line for the log when the check looked for a release and found none (no session,
    // no server answered, no release named, a refused reply); empty otherwise, also when the
    // release found is not newer.
    std::string Problem;
    // Each server asked, in order: "<request address>: <what came of it>".
    std::vector<std::string> Asked;
    std::string RefusedReply;              // why a server's version was no version, if one was
    // The version this installation returned from, when the offered release is no newer:
    // it is not offered again.
    std::string Declined;
    // Why an older release a server offered may not be taken: the publisher's signed action
    // list (request 3) and its signature (request 4) as served, checked for a withdrawal of
    // the installed version; empty when they withdraw it. Unset, no older release is taken.
    std::function<std::string(const std::string& list, const std::string& signature)>
        WithdrawalFault;
    // The share of installations the newer release `version` of `appName` is offered to,
    // read from its action list's signature (request 4) as served and checked with the keys
    // of keySetting for an installation following `channel` (SignedRolloutShare in
    // release/RolloutShare.h is the function). Set by the caller, so that the signature code
    // is loaded only once a newer release is named. Unset, a newer release is offered only
    // where no publisher key is set.
    std::function<RolloutShare(const std::string& signature, const std::string& appName,
                               const std::string& version, const std::string& channel,
                               const std::string& keySetting)>
        RolloutShareOf;
    // The installed version, when the offered older release is taken because its publisher
    // withdrew this one; empty otherwise.
    std::string Withdrawn;
    // Why an older release a server offered was not taken, for the log; empty otherwise.
    std::string OlderRefused;
    // What the rollout decision used, once a newer release was found; -1 before.
    int RolloutPercent = -1;
    int RolloutNumber = -1;
    // Whether the share came from the verdict this installation kept when the same signature
    // left it out before (OutsideShareVerdict.h), so RolloutShareOf was not called.
    bool ShareFromKeptVerdict = false;
    std::shared_ptr<HttpSession> Session;  // also UpdaterState.InternetSession
    std::unique_ptr<TGetInternetData> Fetcher;

  private:
    // A new session and fetch object for the check, shared with UpdaterState.
    void OpenSession();
    // Records the server that gave a version and compares it with the installed one.
    bool Answered(const std::string& server);
    // Whether the server's older release comes with the publisher's withdrawal of the
    // installed version.
    bool WithdrawsInstalled(const std::string& server);
    // Whether the newer release `server` named is offered to this installation: its share,
    // read from the signature of its action list, against the installation's rollout number.
    bool InsideRolloutOf(const std::string& server);

    const Environment Env;
};
