// The test peers' processes and sockets on Linux.
#include "TestPeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "WaitUntil.h"

extern char** environ;

namespace {

// Port and address are stored in network byte order. Port 0 asks bind to choose a free port.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

std::string PeerPath(const std::filesystem::path& path) { return path.string(); }

// Returns a full path because execv does not search PATH. The first folder holding an executable
// of that name wins.
std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    throw std::runtime_error(name + " is not installed");
}

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // getsockname replaces the 0 in address with the port the kernel chose. The socket never
    // connects, so closing it leaves no waiting state that would keep a server from binding the
    // port.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(address.sin_port);
}

struct ChildProcess::Running {
    pid_t pid = -1;
    int stdoutFd = -1;
    // Set once waitpid has collected the child. From then on the system may give the pid to
    // another process, so it must not be signalled.
    bool reaped = false;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool stdoutPipe)
    : running_(std::make_unique<Running>()) {
    // The pointers refer to the strings in argv, which outlive the exec. Building the list before
    // fork leaves the child only system calls to make, which matters if the test has other
    // threads.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of programs started later; the copy dup2 makes on standard
    // output does not inherit the flag and survives the exec.
    if (stdoutPipe && pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Taken before fork so the child can tell whether its parent ended before prctl took effect,
    // in which case no signal would come. Linux sends that signal when the forking thread ends, so
    // start a peer from a thread that outlives it.
    const pid_t parent = getpid();
    running_->pid = fork();
    if (running_->pid == 0) {
        // A test that crashes runs no destructor: the peer ends with it rather than holding
        // the test's output open for ever.
        if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
        if (stdoutPipe && dup2(pipeFds[1], STDOUT_FILENO) < 0) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    if (stdoutPipe) {
        // While the parent held the write end, a reader would never see the end of the output
        // after the child exits.
        close(pipeFds[1]);
        running_->stdoutFd = pipeFds[0];
    }
    // The destructor does not run when a constructor throws, so the read end must be closed here.
    if (running_->pid < 0) {
        if (running_->stdoutFd >= 0) close(running_->stdoutFd);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

ChildProcess::~ChildProcess() {
    if (running_->stdoutFd >= 0) close(running_->stdoutFd);
    if (running_->reaped) return;
    const pid_t pid = running_->pid;
    kill(pid, SIGTERM);
    // Up to two seconds to end politely.
    if (WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(2)))
        return;
    // SIGKILL cannot be caught or ignored, so the blocking waitpid that follows comes back and
    // leaves no zombie.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

int ChildProcess::StdoutFd() const { return running_->stdoutFd; }

bool ChildProcess::WaitForEnd(std::chrono::milliseconds patience) {
    const pid_t pid = running_->pid;
    // Once the child is reaped, another waitpid could not return its pid, so the flag is tested
    // first to avoid waiting out the whole patience.
    running_->reaped = running_->reaped ||
                       WaitUntil([pid] { return waitpid(pid, nullptr, WNOHANG) == pid; }, patience);
    return running_->reaped;
}

std::string ChildProcess::FirstStdoutLine(std::chrono::milliseconds patience) {
    std::string line;
    pollfd ready{running_->stdoutFd, POLLIN, 0};
    // One deadline covers the whole line: with 10 seconds of patience and 4 used, the next poll
    // gets about 6000 ms. Reading one byte at a time takes nothing beyond the line break. A
    // timeout or end of output midway returns the characters read so far.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (char c; running_->stdoutFd >= 0;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) != 1 ||
            read(running_->stdoutFd, &c, 1) != 1 || c == '\n')
            break;
        line.push_back(c);
    }
    return line;
}

bool XvfbServer::Installed() { return access("/usr/bin/Xvfb", X_OK) == 0; }

// Xvfb writes its display number to standard output once it accepts connections.
XvfbServer::XvfbServer()
    : process_({"/usr/bin/Xvfb", "-displayfd", "1", "-nolisten", "tcp"}, true) {
    const std::string number = process_.FirstStdoutLine(std::chrono::seconds(10));
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    display_ = ":" + number;
}

bool WaitForPort(int port) {
    return WaitUntil(
        [port] {
            // Each try uses a new socket, since one whose connect failed cannot be reliably used
            // again.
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
    // An exit status apart from 0 and 1, which carry the result of work, so a refused setup can be
    // reported as none.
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
        // The order matters: the child gets its own mount namespace, then makes every mount in it
        // private, and only then covers resolv.conf. With shared mounts the last step would spread
        // to the rest of the machine.
        if (silent < 0 ||
            bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
            _exit(kNotAllowed);
        // The zero timeout makes this a check without waiting. The query is never read, so the
        // answer stays true once one has arrived.
        const auto queried = [silent] {
            pollfd query{silent, POLLIN, 0};
            return poll(&query, 1, 0) == 1;
        };
        // _exit skips destructors, so the child does not delete the folder that the parent's
        // TempDir owns.
        _exit(work(queried) ? 0 : 1);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotAllowed) return std::nullopt;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

