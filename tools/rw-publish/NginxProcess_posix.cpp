/*
 * Finds nginx, probes a local port and runs nginx as a child process through POSIX calls. Start
 * forks and hands the child's pid to a NginxProcess object, which owns it until Ended or Stop has
 * reaped the child. From then on pid_ is -1, so later calls, the destructor's Stop included, leave
 * alone a pid the system may have given to another process.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "NginxProcess.h"

namespace rw::publish {

std::string FindNginx() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // nginx usually lives in sbin, which an ordinary user's PATH may lack.
    dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // Without a further colon find gives npos, which min cuts to the length; start then
        // becomes size + 1 and the loop ends after the last folder.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/nginx";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool AcceptsConnections(int port) {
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

std::optional<NginxProcess> NginxProcess::Start(const std::string& nginx, const std::string& prefix,
                                                const std::string& config,
                                                const StopSignals& signals, std::string& error) {
    const std::string prefixArg = prefix + "/";
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("cannot start nginx: ") + std::strerror(errno);
        return std::nullopt;
    }
    // A failed exec shows up not here but as a child that exits with 127, which the caller learns
    // from Ended.
    if (child == 0) {
        signals.RestoreInChild();
        ::execl(nginx.c_str(), nginx.c_str(), "-p", prefixArg.c_str(), "-c", config.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return NginxProcess(child);
}

// The source gives up the pid, or its destructor would stop the child the new object now owns.
NginxProcess::NginxProcess(NginxProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

NginxProcess::~NginxProcess() { Stop(); }

bool NginxProcess::Ended() {
    if (pid_ < 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

void NginxProcess::Stop() {
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    // Our own stop signals are blocked; only other interruptions can cut the wait short.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

}  // namespace rw::publish
