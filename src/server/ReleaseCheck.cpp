#include "server/ReleaseCheck.h"

#include <algorithm>

#include "core/Folders.h"
#include "core/Settings.h"
#include "core/UpdaterState.h"
#include "server/UpdateRequest.h"

bool IsNewerRelease(std::string_view release, std::string_view installed) {
    return std::lexicographical_compare(
        installed.begin(), installed.end(), release.begin(), release.end(), [](char a, char b) {
            return static_cast<unsigned char>(a) < static_cast<unsigned char>(b);
        });
}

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
    Session = OpenInternetSession(Env.probeUrl);
    UpdaterState.InternetSession = Session;
    Fetcher =
        std::make_unique<TGetInternetData>(Session, UpdaterState.ConnectTimeout, Env.replyDeadline);
}

bool TManageCheck::Answered(const std::string& server) {
    UpdaterState.ActiveServer = server;
    return IsNewerRelease(UpdaterState.ReleaseVersion, UpdaterState.InstalledVersion);
}

void TManageCheck::AskServer(const std::string& address) {
    Fetcher->OnDone = [this](TGetInternetData& sender, const std::optional<std::string>& body) {
        ReleaseReplyReceived(sender, body);
    };
    Fetcher->Fetch(UpdateRequestUrl(address, UpdaterState.LinkForUpdate, 1, UpdaterState.AppName));
    Fetcher->Worker()->WaitFor();
}

void TManageCheck::ReleaseReplyReceived(TGetInternetData& sender,
                                        const std::optional<std::string>& body) {
    if (body) {
        const auto separator = body->find(';');
        if (separator == std::string::npos) {
            UpdaterState.ReleaseVersion.clear();
            UpdaterState.ReleaseDate = *body;
        } else {
            UpdaterState.ReleaseVersion = body->substr(0, separator);
            UpdaterState.ReleaseDate = body->substr(separator + 1);
        }
    }
    sender.FreeResult();
}
