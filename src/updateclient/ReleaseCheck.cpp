/*
 * Asks one or two update servers for the newest release and decides whether this installation
 * takes it. A reply runs from AskServer through ReleaseReplyReceived into
 * UpdaterState.ReleaseVersion, and a version found there makes that server the one Answered
 * judges. A newer version must pass the declined mark and the rollout share, an older one needs a
 * signed withdrawal of the installed version, and an equal one ends the check. OpenSession must
 * have run before a request is sent, since the requests go through Fetcher.
 */
#include "updateclient/ReleaseCheck.h"

#include "core/DeclinedVersion.h"
#include "core/Folders.h"
#include "core/RolloutNumber.h"
#include "core/StartWatch.h"
#include "core/UpdaterState.h"
#include "updateclient/OutsideShareVerdict.h"
#include "updateclient/UpdateProtocol.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    // The separator goes in front of a line once there is text before it, so "a" and "b" give "a;
    // b" and a single line stays as it is.
    for (const std::string& line : lines) text += (text.empty() ? "" : "; ") + line;
    return text;
}

}  // namespace

TManageCheck::~TManageCheck() {
    // Closed before the fetcher is destroyed, so that a pending request ends now and the fetcher's
    // threads are not waited for until their timeout. Session is null when no check got as far as
    // opening one.
    if (Session) Session->Close();
    Fetcher.reset();
}

std::string TManageCheck::InstallationFolder() const {
    return Env.exeFolder ? Env.exeFolder() : ExeFolder();
}

bool TManageCheck::IsNewReleaseAvailable() {
    // Set first: the declined mark, the rollout number and the kept verdict are all looked up in
    // this folder later in the check.
    UpdaterState.ExeDir = InstallationFolder();
    // The result fields are reset so that a second check on the same object does not report what
    // the first one found. The -1 values mean that no rollout decision was made.
    SettingsFault = {};
    Problem.clear();
    Asked.clear();
    RefusedReply.clear();
    Declined.clear();
    Withdrawn.clear();
    OlderRefused.clear();
    RolloutPercent = -1;
    RolloutNumber = -1;
    ShareFromKeptVerdict = false;
    // CheckRelease is looked at only after the settings were read. Both ways out leave Problem
    // empty, so a check that is switched off does not look like a search that failed.
    if (!ReadSettings(&SettingsFault) || !UpdaterState.CheckRelease) return false;
    // Only a configuration with neither address ends here. With just the second one set, AskServer
    // notes the missing first address in Asked and the check goes on to the second.
    if (UpdaterState.ServerAddr1.empty() && UpdaterState.ServerAddr2.empty()) {
        Problem = "no update server is set: server_addr1 in " + ExeFileNameWithExtension(".ini") +
                  " is empty";
        return false;
    }

    OpenSession();
    if (!Session) {
        Problem = "no internet session could be opened";
        return false;
    }

    AskServer(UpdaterState.ServerAddr1);
    // The first server that names a version decides alone. If it offers the installed version, the
    // check ends with false and the second server is not asked, whatever it might offer.
    if (!UpdaterState.ReleaseVersion.empty()) return Answered(UpdaterState.ServerAddr1);
    if (!UpdaterState.ServerAddr2.empty()) {
        // A first server that could not be reached or was too slow leaves the session closed
        // by the fetch's watchdog; the second server gets a live one.
        if (Session->IsClosed()) OpenSession();
        // Tested again because reopening the session may have failed; Problem then lists the first
        // server's outcome only.
        if (Session) {
            AskServer(UpdaterState.ServerAddr2);
            if (!UpdaterState.ReleaseVersion.empty()) return Answered(UpdaterState.ServerAddr2);
        }
    }
    Problem = "no release found: " + Joined(Asked);
    return false;
}

void TManageCheck::OpenSession() {
    // Session and fetcher are replaced together: the fetcher works on the session it was built
    // with, so an old one would keep using the closed session.
    Session = OpenInternetSession(NetworkSettingsOf(UpdaterState), Env.probeUrl);
    UpdaterState.InternetSession = Session;
    Fetcher =
        std::make_unique<TGetInternetData>(Session, UpdaterState.ConnectTimeout, Env.replyDeadline);
}

bool TManageCheck::Answered(const std::string& server) {
    // Recorded before the versions are compared, so the server is known for the rest of the run
    // even when nothing is offered.
    UpdaterState.ActiveServer = server;
    // Two comparisons tell older from equal. With "1.2" installed, an offered "1.2" is newer in
    // neither direction and gives false, while "1.1" fails the first test, passes the second and
    // goes on to the withdrawal check.
    if (!IsNewerRelease(UpdaterState.ReleaseVersion, UpdaterState.InstalledVersion))
        return IsNewerRelease(UpdaterState.InstalledVersion, UpdaterState.ReleaseVersion) &&
               WithdrawsInstalled(server);
    // A version this installation returned from comes back only once a newer one is out.
    const std::string declined = ReadVersionMark(UpdaterState.ExeDir, kDeclinedVersionName);
    // After a return from "2.0", an offered "2.0" or "1.9" stops here and "2.1" goes on to the
    // rollout check.
    if (!declined.empty() && !IsNewerRelease(UpdaterState.ReleaseVersion, declined)) {
        Declined = declined;
        return false;
    }
    return InsideRolloutOf(server);
}

bool TManageCheck::WithdrawsInstalled(const std::string& server) {
    // Without the checking function nothing is fetched, and OlderRefused stays empty.
    if (!WithdrawalFault) return false;
    const auto fetch = [&](UpdateRequest request) {
        return Fetcher->FetchAndWait(UpdateRequestUrl(server, UpdaterState.LinkForUpdate, request,
                                                      UpdaterState.AppName,
                                                      UpdaterState.InstalledVersion,
                                                      UpdaterState.Channel));
    };
    const FetchReply list = fetch(UpdateRequest::ActionList);
    if (!list.Body) {
        OlderRefused = "its action list: " + (list.Failure.empty() ? "no answer" : list.Failure);
        return false;
    }
    const FetchReply signature = fetch(UpdateRequest::ActionListSignature);
    if (!signature.Body) {
        OlderRefused = "its signature: " + (signature.Failure.empty() ? "no answer" : signature.Failure);
        return false;
    }
    // An empty text is the consent here: only then is Withdrawn set and the older release taken.
    // Both bodies are handed over as received, because a signature holds for exact bytes.
    OlderRefused = WithdrawalFault(*list.Body, *signature.Body);
    if (!OlderRefused.empty()) return false;
    Withdrawn = UpdaterState.InstalledVersion;
    return true;
}

bool TManageCheck::InsideRolloutOf(const std::string& server) {
    // Without a publisher key no share can be trusted, and no release would install either:
    // the upgrade says why.
    if (UpdaterState.ReleasePublicKey.empty()) return true;
    const std::string release = "release " + UpdaterState.ReleaseVersion;
    const FetchReply signature = Fetcher->FetchAndWait(UpdateRequestUrl(
        server, UpdaterState.LinkForUpdate, UpdateRequest::ActionListSignature,
        UpdaterState.AppName, UpdaterState.InstalledVersion, UpdaterState.Channel));
    if (!signature.Body) {
        Problem = release + " not offered: the signature of its action list cannot be had (" +
                  (signature.Failure.empty() ? "no answer" : signature.Failure) + ")";
        return false;
    }
    // The values must stand in the order of ShareQuestion's fields. All five are strings, so two
    // swapped ones would still compile and the share would be checked for the wrong thing.
    const ShareQuestion question{*signature.Body, UpdaterState.AppName,
                                 UpdaterState.ReleaseVersion, UpdaterState.Channel,
                                 UpdaterState.ReleasePublicKey};
    // Reads RolloutNumber when called, so that field must be set first. It returns false so that a
    // caller can write the reason and leave in one statement.
    const auto outside = [&](int percent) {
        Problem = release + " is offered to " + std::to_string(percent) +
                  "% of installations so far; this one (rollout number " +
                  std::to_string(RolloutNumber) + ") is not among them yet";
        return false;
    };
    // The very same signature bytes, checked for the very same release, left this
    // installation out before: no need to load the signature code again. Only "outside" is
    // ever kept, so a kept verdict can hold back this installation's upgrade, never offer
    // a release whose share was not verified.
    if (const std::optional<int> kept = KeptOutsideShare(UpdaterState.ExeDir, question)) {
        RolloutNumber = InstallationRolloutNumber(UpdaterState.ExeDir);
        // The number is read afresh and compared with the kept share. Should it now lie inside,
        // the kept verdict is passed over and the signature is checked in full below.
        if (!InsideRollout(RolloutNumber, *kept)) {
            RolloutPercent = *kept;
            ShareFromKeptVerdict = true;
            return outside(*kept);
        }
    }
    // With no checking function set, the substitute carries a fault, so the release is refused
    // below and its 0 percent is never used.
    const RolloutShare share =
        RolloutShareOf
            ? RolloutShareOf(question.signature, question.appName, question.version,
                             question.channel, question.keySetting)
            : RolloutShare{0, "its rollout share cannot be checked here"};
    // Percent counts only when Fault is empty, so this test must come before the share is stored
    // or compared.
    if (!share.Fault.empty()) {
        Problem = release + " refused: " + share.Fault;
        return false;
    }
    RolloutPercent = share.Percent;
    RolloutNumber = InstallationRolloutNumber(UpdaterState.ExeDir);
    if (InsideRollout(RolloutNumber, RolloutPercent)) {
        ForgetOutsideShare(UpdaterState.ExeDir);
        return true;
    }
    // Reached only with a share that verified and left this installation out, which is the one
    // verdict the next start may reuse.
    KeepOutsideShare(UpdaterState.ExeDir, question, RolloutPercent);
    return outside(RolloutPercent);
}

void TManageCheck::AskServer(const std::string& address) {
    if (address.empty()) {
        Asked.push_back("(no address): the server is not set");
        return;
    }
    const std::string url = UpdateRequestUrl(address, UpdaterState.LinkForUpdate,
                                             UpdateRequest::Release, UpdaterState.AppName, {},
                                             UpdaterState.Channel);
    const FetchReply reply = Fetcher->FetchAndWait(url);
    // Cleared for each server, so that the second one's outcome is not reported with the first
    // one's fault.
    RefusedReply.clear();
    ReleaseReplyReceived(reply.Body);
    std::string outcome;
    // The refusal is tested before the empty version because a refused reply leaves ReleaseVersion
    // as it was, and the last two cases would then misreport it.
    if (!reply.Body)
        outcome = reply.Failure.empty() ? "no answer" : reply.Failure;
    else if (!RefusedReply.empty())
        outcome = "reply refused: " + RefusedReply;
    else if (UpdaterState.ReleaseVersion.empty())
        outcome = "the reply names no release (\"version;date\" expected)";
    else
        outcome = "release " + UpdaterState.ReleaseVersion;
    Asked.push_back(url + ": " + outcome);
}

void TManageCheck::ReleaseReplyReceived(const std::optional<std::string>& body) {
    if (!body) return;
    ReleaseReply reply = ParseReleaseReply(*body);
    // A version that is no text names no release: it must not reach the log or the
    // configuration file.
    if (const std::string fault = ReleaseVersionFault(reply.Version); !fault.empty()) {
        RefusedReply = fault;
        return;
    }
    // A body without ";" gets this far with an empty version, which has no fault: "not found"
    // leaves ReleaseVersion empty and lands in ReleaseDate, and the caller goes on to the next
    // server.
    UpdaterState.ReleaseVersion = std::move(reply.Version);
    UpdaterState.ReleaseDate = std::move(reply.Date);
}
