#include "TestPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "WaitUntil.h"

extern char** environ;

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    throw std::runtime_error(name + " is not installed");
}

}  // namespace

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(address.sin_port);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool stdoutPipe) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (stdoutPipe) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    }
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutPipe) {
        close(pipeFds[1]);
        stdoutFd_ = pipeFds[0];
    }
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (stdoutFd_ >= 0) close(stdoutFd_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Up to two seconds to end politely.
    if (WaitUntil([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                  std::chrono::seconds(2)))
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool XvfbServer::Installed() { return access("/usr/bin/Xvfb", X_OK) == 0; }

// Xvfb writes its display number to standard output once it accepts connections.
XvfbServer::XvfbServer()
    : process_({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, true) {
    std::string number;
    pollfd ready{process_.StdoutFd(), POLLIN, 0};
    for (char c; poll(&ready, 1, 10000) == 1 && read(process_.StdoutFd(), &c, 1) == 1 && c != '\n';)
        number.push_back(c);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
}

bool WaitForPort(int port) {
    return WaitUntil(
        [port] {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = Loopback(port);
            const bool open =
                connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            return open;
        },
        std::chrono::seconds(5));
}

std::optional<bool> RunWithSilentNameServer(
    const std::function<bool(const std::function<bool()>& queried)>& work) {
    constexpr int kNotAllowed = 77;
    const TempDir dir;
    const std::string resolvConf = dir.Path() + "/resolv.conf";
    WriteFile(resolvConf, "nameserver 127.0.0.1\noptions timeout:10 attempts:1\n");
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        // Bound and never read: queries to it go unanswered.
        const int silent = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = Loopback(53);
        if (silent < 0 ||
            bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            _exit(kNotAllowed);
        const auto queried = [silent] {
            pollfd query{silent, POLLIN, 0};
            return poll(&query, 1, 0) == 1;
        };
        _exit(work(queried) ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotAllowed) return std::nullopt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FaultServer::FaultServer()
    : log_(std::filesystem::path(dir_.Path()) / "requests.log"),
      process_({"/usr/bin/python3", RW_FAULT_SERVER, log_.string(), "300"}, true) {
    std::string portText;
    char c;
    while (read(process_.StdoutFd(), &c, 1) == 1 && c != '\n') portText += c;
    port_ = std::atoi(portText.c_str());
    if (port_ <= 0) throw std::runtime_error("fault server did not start");
}

std::string FaultServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> FaultServer::RequestLines() const { return Lines(ReadFile(log_)); }

NginxServer::NginxServer(const std::string& serverBody)
    : port_(FreeLoopbackPort()), process_([&] {
          const std::filesystem::path dir = dir_.Path();
          std::filesystem::create_directories(dir / "logs");
          WriteFile(dir / "nginx.conf",
                    "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                    "pid nginx.pid;\nerror_log logs/error.log;\n"
                    "events { worker_connections 64; }\n"
                    "http {\n  log_format raw '$request';\n"
                    "  access_log logs/access.log raw;\n"
                    "  log_format authorization '$http_authorization';\n"
                    "  access_log logs/authorization.log authorization;\n"
                    "  client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
                    "  uwsgi_temp_path tmp; scgi_temp_path tmp;\n"
                    "  server {\n    listen 127.0.0.1:" +
                        std::to_string(port_) + ";\n" + serverBody + "\n  }\n}\n");
          return std::vector<std::string>{FindProgram("nginx"), "-p", dir.string() + "/", "-c",
                                          (dir / "nginx.conf").string()};
      }()) {
    if (!WaitForPort(port_)) throw std::runtime_error("nginx did not start");
}

std::string NginxServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> NginxServer::RequestLines(std::size_t atLeast) const {
    std::vector<std::string> lines;
    WaitUntil([&] { return (lines = Lines(ReadFile(dir_ / "logs/access.log"))).size() >= atLeast; },
              std::chrono::seconds(2));
    return lines;
}

std::vector<std::string> NginxServer::Authorizations(std::size_t atLeast) const {
    RequestLines(atLeast);  // both logs are written together
    return Lines(ReadFile(dir_ / "logs/authorization.log"));
}

TinyProxy::TinyProxy(const std::string& user, const std::string& password)
    : port_(FreeLoopbackPort()), process_([&] {
          const std::filesystem::path dir = dir_.Path();
          // tinyproxy drops its privileges to nobody and still writes its log here.
          chmod(dir.c_str(), 0777);
          WriteFile(dir / "tinyproxy.conf",
                    "User nobody\nGroup nogroup\nPort " + std::to_string(port_) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Info\n"
                        "LogFile \"" +
                        (dir / "tinyproxy.log").string() +
                        "\"\n"
                        "Allow 127.0.0.1\nBasicAuth " +
                        user + " " + password + "\nDisableViaHeader Yes\n");
          return std::vector<std::string>{FindProgram("tinyproxy"), "-d", "-c",
                                          (dir / "tinyproxy.conf").string()};
      }()) {
    if (!WaitForPort(port_)) throw std::runtime_error("tinyproxy did not start");
}

std::string TinyProxy::Address() const { return "127.0.0.1:" + std::to_string(port_); }
