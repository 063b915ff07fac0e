/*
 * Opens an HTTP session from the network settings in UpdaterState, which must be filled
 * beforehand; only a named proxy with a server address also gets credentials and a probe request.
 */
#include "server/InternetSession.h"

#include "core/Folders.h"
#include "core/UpdaterState.h"

std::shared_ptr<HttpSession> OpenInternetSession(const std::string& probeUrl) {
    HttpSessionSettings settings;
    settings.agent = ExeFileName();
    settings.network.access = UpdaterState.OpenType;
    const bool namedProxy = UpdaterState.OpenType == static_cast<int>(HttpAccess::NamedProxy) &&
                            !UpdaterState.ProxyServer.empty();
    if (!namedProxy) return HttpSession::Open(settings);

    settings.network.proxy = UpdaterState.ProxyServer;
    auto session = HttpSession::Open(settings);
    if (!session) return nullptr;
    // Set before the probe, so that the probe is the first request to carry them.
    session->SetProxyCredentials(UpdaterState.ProxyLogin, UpdaterState.ProxyPassword);
    // Only the proxy's acceptance of the credentials matters, so the probe's answer is not read.
    session->OpenUrl(probeUrl);
    return session;
}

// A null request counts as a failure, as does every status but 200, even 204.
bool ProbeStatusIsOK(const HttpRequest* request) {
    return request && request->Status() == 200;
}
