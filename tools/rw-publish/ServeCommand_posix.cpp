#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "NginxConfig.h"
#include "ServeCommand.h"
#include "SiteLayout.h"
#include "TextFiles.h"

namespace rw::publish {
namespace {

namespace fs = std::filesystem;

// How long nginx may take to accept connections before we call its start failed.
constexpr auto kStartLimit = std::chrono::seconds(10);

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

std::string FindOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // nginx usually lives in sbin, which an ordinary user's PATH may lack.
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Waits for the child without being cut short by our own stop signals.
int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

Outcome Serve(const ServeRequest& request) {
    std::error_code error;
    if (!fs::is_directory(request.SiteFolder, error))
        return Outcome::Failure("the site folder \"" + request.SiteFolder + "\" does not exist");
    if (!IsPlainUpdatePath(request.UpdatePath))
        return Outcome::Failure(
            "the update path \"" + request.UpdatePath +
            "\" must begin with \"/\" and hold no blanks, quotes, \"?\" or \"#\"");
    const std::string nginx = FindOnPath("nginx");
    if (nginx.empty()) return Outcome::Failure("nginx is not installed (apt-get install nginx)");
    if (Accepts(request.Port))
        return Outcome::Failure("port " + std::to_string(request.Port) +
                                " is taken; pick another with --port");
    PrefixFolder prefix;
    if (!prefix.Ready()) return Outcome::Failure("cannot make a temporary folder for nginx");

    const NginxSite site{fs::absolute(request.SiteFolder, error).lexically_normal().string(),
                         "127.0.0.1:" + std::to_string(request.Port), request.UpdatePath,
                         SiteApplications(request.SiteFolder)};
    // In the foreground as one process: no daemon, no master, so no change of user either.
    const std::string config =
        "daemon off;\nmaster_process off;\nworker_processes 1;\npid nginx.pid;\n"
        "error_log stderr;\nevents { worker_connections 256; }\n"
        "http {\n  access_log /dev/stdout;\n"
        "  client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
        "  uwsgi_temp_path tmp; scgi_temp_path tmp;\n" +
        NginxSiteConfig(site) + "}\n";
    const std::string configPath = prefix.Path() + "/nginx.conf";
    if (Outcome written = WriteNewFile(configPath, config); !written.Ok) return written;
    fs::create_directories(prefix.Path() + "/logs", error);

    // Stop signals and the end of nginx are taken with sigwait, so the wait sleeps. The
    // child gets the mask back before it becomes nginx.
    sigset_t watched, previous;
    sigemptyset(&watched);
    sigaddset(&watched, SIGINT);
    sigaddset(&watched, SIGTERM);
    sigaddset(&watched, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &watched, &previous);
    const pid_t child = ::fork();
    if (child < 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return Outcome::Failure(std::string("cannot start nginx: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        const std::string prefixArg = prefix.Path() + "/";
        ::execl(nginx.c_str(), nginx.c_str(), "-p", prefixArg.c_str(), "-c", configPath.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto stopAsked = [] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1;
    };
    // Back to the caller's mask, dropping a stop signal already answered, so it does not
    // end this process on the way out.
    const auto restoreMask = [&watched, &previous] {
        const timespec now{};
        while (sigtimedwait(&watched, nullptr, &now) > 0) {
        }
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    };
    const auto ended = [child] {
        int status = 0;
        return ::waitpid(child, &status, WNOHANG) == child;
    };

    Outcome outcome = Outcome::Success();
    bool up = false;
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (!up && !stopAsked() && std::chrono::steady_clock::now() < deadline) {
        if (ended()) {
            restoreMask();
            return Outcome::Failure("nginx did not start (its messages are above)");
        }
        up = Accepts(request.Port);
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (up) {
        std::cout << "Serving " << site.Root << " at http://127.0.0.1:" << request.Port
                  << request.UpdatePath << " (Ctrl+C stops)" << std::endl;
        while (true) {
            int signal = 0;
            if (sigwait(&watched, &signal) != 0) continue;
            if (signal != SIGCHLD) break;
            // Ctrl+C reaches nginx too, which may end before our own signal is taken.
            if (stopAsked()) break;
            if (ended()) {
                restoreMask();
                return Outcome::Failure("nginx ended by itself (its messages are above)");
            }
        }
    } else if (!stopAsked()) {
        outcome = Outcome::Failure("nginx did not start within ten seconds");
    }
    ::kill(child, SIGTERM);
    WaitFor(child);
    restoreMask();
    return outcome;
}

}  // namespace rw::publish
