#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace {

int NiceValueFor(TProcessPriority priority) {
    switch (priority) {
        case TProcessPriority::Idle:
            return 19;
        case TProcessPriority::BelowNormal:
            return 10;
        case TProcessPriority::Normal:
            return 0;
        case TProcessPriority::AboveNormal:
            return -5;
        case TProcessPriority::High:
            return -10;
        case TProcessPriority::Realtime:
            return -20;
    }
    return 0;
}

// Runs in the grandchild, between fork and exec: only async-signal-safe calls.
// descriptorLimit bounds the slow way of marking descriptors, for kernels without
// close_range.
[[noreturn]] void ExecChild(char* const* argv, const char* folder, int nice, int errorPipe,
                            int descriptorLimit) {
    ::setsid();
    // Mark every inherited descriptor but the standard three close-on-exec; the error pipe
    // already is, so it stays open until the exec succeeds.
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < descriptorLimit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::setpriority(PRIO_PROCESS, 0, nice);
    // The program starts with the signals of a fresh process: exec keeps what we block or
    // ignore, and a program that finds SIGPIPE ignored or SIGTERM blocked misbehaves.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaultAction, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (::chdir(folder) != 0) {
        error = errno;
    } else {
        ::execve(argv[0], argv, environ);
        error = errno;
    }
    while (::write(errorPipe, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

}  // namespace

bool StartDetachedProcess(const std::vector<std::string>& argv, const std::string& folder,
                          TProcessPriority priority) {
    if (argv.empty() || argv[0].empty()) return false;

    // Everything the child needs is prepared before fork, so the child allocates nothing.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const int nice = NiceValueFor(priority);
    rlimit descriptors{};
    constexpr rlim_t MostDescriptorsScanned = 1 << 20;
    const int descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0
            ? static_cast<int>(std::min(descriptors.rlim_cur, MostDescriptorsScanned))
            : 1024;

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return false;

    // Fork twice so the program is adopted by init and never lingers as our zombie.
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on: the caller may have other threads,
        // whose locks this copy inherits held. _Fork runs no fork handlers.
        ::close(errorPipe[0]);
        const pid_t grandchild = ::_Fork();
        if (grandchild == 0) {
            ExecChild(pointers.data(), folder.c_str(), nice, errorPipe[1], descriptorLimit);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }

    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;

    // The pipe closes without data when the exec succeeded.
    int error = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    if (got > 0) started = false;
    return started;
}

std::int64_t CurrentProcessId() { return ::getpid(); }
