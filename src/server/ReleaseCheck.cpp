#include "server/ReleaseCheck.h"

#include "core/Folders.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "server/UpdateProtocol.h"

TManageCheck::~TManageCheck() {
    if (Session) Session->Close();
    Fetcher.reset();
}

bool TManageCheck::IsNewReleaseAvailable() {
    UpdaterState.ExeDir = Env.exeFolder ? Env.exeFolder() : ExeFolder();
    MissingSettingsFile.clear();
    if (!ReadSettings(&MissingSettingsFile) || !UpdaterState.CheckRelease) return false;

    OpenSession();
    if (!Session) return false;

    AskServer(UpdaterState.ServerAddr1);
    if (!UpdaterState.ReleaseVersion.empty()) return Answered(UpdaterState.ServerAddr1);
    if (UpdaterState.ServerAddr2.empty()) return false;

    // A first server that could not be reached or was too slow leaves the session closed by
    // the fetch's watchdog; the second server gets a live one.
    if (Session->IsClosed()) {
        OpenSession();
        if (!Session) return false;
    }
    AskServer(UpdaterState.ServerAddr2);
    if (!UpdaterState.ReleaseVersion.empty()) return Answered(UpdaterState.ServerAddr2);
    return false;
}

void TManageCheck::OpenSession() {
    Session = OpenInternetSession(NetworkSettingsOf(UpdaterState), Env.probeUrl);
    UpdaterState.InternetSession = Session;
    Fetcher =
        std::make_unique<TGetInternetData>(Session, UpdaterState.ConnectTimeout, Env.replyDeadline);
}

bool TManageCheck::Answered(const std::string& server) {
    UpdaterState.ActiveServer = server;
    return IsNewerRelease(UpdaterState.ReleaseVersion, UpdaterState.InstalledVersion);
}

void TManageCheck::AskServer(const std::string& address) {
    const FetchReply reply = Fetcher->FetchAndWait(UpdateRequestUrl(
        address, UpdaterState.LinkForUpdate, UpdateRequest::Release, UpdaterState.AppName));
    ReleaseReplyReceived(reply.Body);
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
    UpdaterState.ReleaseVersion = std::move(reply.Version);
    UpdaterState.ReleaseDate = std::move(reply.Date);
}
