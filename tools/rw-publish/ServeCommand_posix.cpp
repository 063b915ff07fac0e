#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "NginxConfig.h"
#include "NginxProcess.h"
#include "ServeCommand.h"
#include "SiteLayout.h"
#include "StopSignals.h"
#include "TextFiles.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// How long nginx may take to accept connections before we call its start failed.
constexpr auto kStartLimit = std::chrono::seconds(10);
// How often the start is looked at meanwhile.
constexpr auto kStartPoll = std::chrono::milliseconds(50);

// nginx's own folder for configuration, logs and temporary files; removed at the end.
class PrefixFolder {
  public:
    PrefixFolder() {
        std::string pattern = (fs::temp_directory_path() / "rw-publish-nginx-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrefixFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    PrefixFolder(const PrefixFolder&) = delete;
    PrefixFolder& operator=(const PrefixFolder&) = delete;
    bool Ready() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// Everything refused before anything starts; the nginx program to run.
Result<std::string> CheckServeRequest(const ServeRequest& request) {
    std::error_code error;
    if (!fs::is_directory(request.SiteFolder, error))
        return Outcome::Failure("the site folder \"" + request.SiteFolder + "\" does not exist");
    if (!IsPlainUpdatePath(request.UpdatePath))
        return Outcome::Failure(
            "the update path \"" + request.UpdatePath +
            "\" must begin with \"/\" and hold no blanks, quotes, \"?\" or \"#\"");
    std::string nginx = FindNginx();
    if (nginx.empty()) return Outcome::Failure("nginx is not installed (apt-get install nginx)");
    if (AcceptsConnections(request.Port))
        return Outcome::Failure("port " + std::to_string(request.Port) +
                                " is taken; pick another with --port");
    return nginx;
}

// nginx serving the site in the foreground as one process: no daemon, no master, so no
// change of user either; its files stay in the prefix folder.
std::string ForegroundConfig(const NginxSite& site) {
    return "daemon off;\nmaster_process off;\nworker_processes 1;\npid nginx.pid;\n"
           "error_log stderr;\nevents { worker_connections 256; }\n"
           "http {\n  access_log /dev/stdout;\n"
           "  client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
           "  uwsgi_temp_path tmp; scgi_temp_path tmp;\n" +
           NginxSiteConfig(site) + "}\n";
}

enum class Readiness { Up, StopAsked, Ended, TimedOut };

// Until nginx accepts connections at the port, ends, a stop signal comes or the start
// limit passes.
Readiness WaitUntilAccepting(NginxProcess& nginx, int port, const StopSignals& signals) {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (signals.StopAsked()) return Readiness::StopAsked;
        if (nginx.Ended()) return Readiness::Ended;
        if (AcceptsConnections(port)) return Readiness::Up;
        std::this_thread::sleep_for(kStartPoll);
    }
    return signals.StopAsked() ? Readiness::StopAsked : Readiness::TimedOut;
}

// Until a stop signal comes; a failure when nginx ends by itself first.
Outcome ServeUntilStopped(NginxProcess& nginx, const StopSignals& signals) {
    while (signals.Wait() == StopSignals::Event::ChildChanged) {
        // Ctrl+C reaches nginx too, which may end before our own signal is taken.
        if (signals.StopAsked()) break;
        if (nginx.Ended())
            return Outcome::Failure("nginx ended by itself (its messages are above)");
    }
    return Outcome::Success();
}

}  // namespace

Outcome Serve(const ServeRequest& request) {
    const auto nginxProgram = CheckServeRequest(request);
    if (!nginxProgram) return Outcome::Failure(nginxProgram.Message);
    const PrefixFolder prefix;
    if (!prefix.Ready()) return Outcome::Failure("cannot make a temporary folder for nginx");
    std::error_code error;
    const NginxSite site{fs::absolute(request.SiteFolder, error).lexically_normal().string(),
                         "127.0.0.1:" + std::to_string(request.Port), request.UpdatePath,
                         SiteApplications(request.SiteFolder)};
    const std::string configPath = prefix.Path() + "/nginx.conf";
    if (Outcome written = WriteNewFile(configPath, ForegroundConfig(site)); !written.Ok)
        return written;
    fs::create_directories(prefix.Path() + "/logs", error);

    // Declared in this order, nginx is stopped before the signals are given back and the
    // prefix folder goes last.
    const StopSignals signals;
    std::string startError;
    std::optional<NginxProcess> nginx =
        NginxProcess::Start(*nginxProgram, prefix.Path(), configPath, signals, startError);
    if (!nginx) return Outcome::Failure(startError);
    switch (WaitUntilAccepting(*nginx, request.Port, signals)) {
        case Readiness::Up:
            break;
        case Readiness::StopAsked:
            return Outcome::Success();
        case Readiness::Ended:
            return Outcome::Failure("nginx did not start (its messages are above)");
        case Readiness::TimedOut:
            return Outcome::Failure("nginx did not start within ten seconds");
    }
    std::cout << "Serving " << site.Root << " at http://127.0.0.1:" << request.Port
              << request.UpdatePath << " (Ctrl+C stops)" << std::endl;
    return ServeUntilStopped(*nginx, signals);
}

}  // namespace rw::publish
