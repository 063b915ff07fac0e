/*
 * Runs loopback servers as child processes and reads back what they logged. The fault server
 * reports its port on standard output, while nginx and tinyproxy are given one from
 * FreeLoopbackPort in a configuration written just before the start. Each constructor returns only
 * once its server has reported a port or accepts connections, and throws otherwise. In each class
 * the folder is declared before the process, so it exists when the server starts and is removed
 * only after the server has ended.
 */
#include "TestPeers.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "WaitUntil.h"

namespace {

// A final line break adds no empty line: "a\nb\n" gives two lines, and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

}  // namespace

FaultServer::FaultServer()
    : log_(std::filesystem::path(dir_.Path()) / "requests.log"),
      process_({FindProgram("python3"), RW_FAULT_SERVER, PeerPath(log_), "300"}, true) {
    // atoi turns the empty line of a timeout into 0, as it does text that is not a number, so one
    // check covers both.
    port_ = std::atoi(process_.FirstStdoutLine(std::chrono::seconds(10)).c_str());
    if (port_ <= 0) throw std::runtime_error("fault server did not start");
}

std::string FaultServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> FaultServer::RequestLines() const { return Lines(ReadFile(log_)); }

NginxServer::NginxServer(const std::string& serverBody)
    : port_(FreeLoopbackPort()), process_([&] {
          // Runs while process_ is being initialised, because the configuration must be on disk
          // before nginx starts. nginx does not create the logs folder itself.
          const std::filesystem::path dir = dir_.Path();
          const std::string prefix = PeerPath(dir);
          std::filesystem::create_directories(dir / "logs");
          // With "daemon off" the started process remains the server, so ending the child ends
          // nginx. Both access logs get a line for each logged request, which lets a test match
          // them by position.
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
          return std::vector<std::string>{FindProgram("nginx"), "-p", prefix + "/", "-c",
                                          prefix + "/nginx.conf"};
      }()) {
    // Throwing here still destroys the members already built, so the process is ended and the
    // folder removed.
    if (!WaitForPort(port_)) throw std::runtime_error("nginx did not start");
}

std::string NginxServer::Url(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::vector<std::string> NginxServer::RequestLines(std::size_t atLeast) const {
    std::vector<std::string> lines;
    // Each try stores what it read, so after a timeout the caller gets the latest lines, possibly
    // fewer than atLeast.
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
          const std::string folder = PeerPath(dir);
          // tinyproxy drops its privileges to nobody and still writes its log here. (A Windows
          // test cannot open the folder so; tinyproxy then runs without its log.)
          std::filesystem::permissions(dir, std::filesystem::perms::all);
          WriteFile(dir / "tinyproxy.conf",
                    "User nobody\nGroup nogroup\nPort " + std::to_string(port_) +
                        "\nListen 127.0.0.1\nTimeout 30\nMaxClients 16\nLogLevel Info\n"
                        "LogFile \"" + folder + "/tinyproxy.log" +
                        "\"\n"
                        "Allow 127.0.0.1\nBasicAuth " +
                        user + " " + password + "\nDisableViaHeader Yes\n");
          // The -d option keeps tinyproxy in the foreground, so the child that gets the signal at
          // the end is the proxy itself.
          return std::vector<std::string>{FindProgram("tinyproxy"), "-d", "-c",
                                          folder + "/tinyproxy.conf"};
      }()) {
    // Only a TCP connection is tried, so the check needs no credentials.
    if (!WaitForPort(port_)) throw std::runtime_error("tinyproxy did not start");
}

std::string TinyProxy::Address() const { return "127.0.0.1:" + std::to_string(port_); }
