#include "updateclient/InternetSession.h"

#include "core/Folders.h"

std::shared_ptr<HttpSession> OpenInternetSession(const NetworkSettings& network,
                                                 const std::string& probeUrl) {
    HttpSessionSettings settings;
    settings.agent = ExeFileName();
    settings.network = network;
    const bool namedProxy =
        network.access == HttpAccess::NamedProxy && !network.proxy.empty();
    if (!namedProxy) settings.network.proxy.clear();
    auto session = HttpSession::Open(settings);
    // Only the proxy's acceptance of the credentials matters, so the probe's answer is not read.
    if (session && namedProxy) session->OpenUrl(probeUrl);
    return session;
}

bool ProbeStatusIsOK(const HttpRequest* request) {
    return request && request->Status() == 200;
}
