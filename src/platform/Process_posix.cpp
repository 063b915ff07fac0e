#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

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

// What the two processes of a start need, prepared before they exist: they share the
// caller's memory and must not allocate. descriptorLimit bounds the slow way of marking
// descriptors, for kernels without close_range.
struct StartPlan {
    char* const* argv;
    const char* folder;
    int nice;
    int errorPipe;  // write end
    int descriptorLimit;
    char* programStackTop;
};

// The code of the two new processes writes nothing a sanitizer would have to undo in the
// memory they share with us: a frame that ends in exec is never unwound.
#define RW_SHARED_MEMORY_CHILD __attribute__((no_sanitize_address))

// Runs in the program's process until its exec: only async-signal-safe calls. Every signal
// is blocked on entry.
[[noreturn]] RW_SHARED_MEMORY_CHILD void ExecChild(char* const* argv, const char* folder, int nice,
                                                   int errorPipe, int descriptorLimit) {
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

RW_SHARED_MEMORY_CHILD int ProgramMain(void* plan) {
    const auto& start = *static_cast<const StartPlan*>(plan);
    ExecChild(start.argv, start.folder, start.nice, start.errorPipe, start.descriptorLimit);
}

RW_SHARED_MEMORY_CHILD int ProgramParentMain(void* plan) {
    const pid_t program = ::clone(ProgramMain, static_cast<const StartPlan*>(plan)->programStackTop,
                                  CLONE_VM | CLONE_VFORK | SIGCHLD, plan);
    ::_exit(program < 0 ? 1 : 0);
}

}  // namespace

bool StartDetachedProcess(const std::vector<std::string>& argv, const std::string& folder,
                          TProcessPriority priority) {
    if (argv.empty() || argv[0].empty()) return false;

    // Everything the new processes need is prepared here, so they allocate nothing.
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

    // The program's parent ends as soon as the program has been executed, so the program is
    // adopted by init and never lingers as our zombie. Both processes share our memory until
    // their exec or end, and each time the creator waits meanwhile, so no page of this
    // process is copied: copying them made the two forks the dearest step of a start. They
    // run on stacks of their own, with every signal blocked, so no handler of ours runs there.
    constexpr size_t kStackSize = 64 * 1024;
    void* const stacks = ::mmap(nullptr, 2 * kStackSize, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stacks == MAP_FAILED) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    StartPlan plan{pointers.data(), folder.c_str(),  nice,
                   errorPipe[1],    descriptorLimit, static_cast<char*>(stacks) + 2 * kStackSize};
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = ::clone(ProgramParentMain, static_cast<char*>(stacks) + kStackSize,
                                CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::munmap(stacks, 2 * kStackSize);
    if (child < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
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
    if (got > 0) {
        started = false;
        errno = error;
    } else if (!started) {
        errno = ECHILD;
    }
    return started;
}

std::unique_ptr<TWatchedProcess> TWatchedProcess::Start(const std::vector<std::string>& argv,
                                                        const std::string& folder,
                                                        TProcessPriority priority) {
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return nullptr;
    }
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    rlimit descriptors{};
    const int descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &descriptors) == 0
            ? static_cast<int>(std::min<rlim_t>(descriptors.rlim_cur, 1 << 20))
            : 1024;
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return nullptr;
    // A plain fork: this start happens once after an upgrade, so the copied pages do not
    // matter, and the program stays our child so that its end can be learnt.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = ::fork();
    if (child == 0)
        ExecChild(pointers.data(), folder.c_str(), NiceValueFor(priority), errorPipe[1],
                  descriptorLimit);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(errorPipe[1]);
    if (child < 0) {
        const int error = errno;
        ::close(errorPipe[0]);
        errno = error;
        return nullptr;
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(errorPipe[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(errorPipe[0]);
    if (got > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        return nullptr;
    }
    // A descriptor of the process lets the wait sleep in poll; a kernel without one falls
    // back to short sleeps between looks.
    const long descriptor = ::syscall(SYS_pidfd_open, child, 0);
    return std::unique_ptr<TWatchedProcess>(
        new TWatchedProcess(child, static_cast<std::intptr_t>(descriptor)));
}

TWatchedProcess::~TWatchedProcess() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::optional<TProgramEnd> TWatchedProcess::WaitUntil(
    std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto ended = [&](int flags) -> std::optional<TProgramEnd> {
        int status = 0;
        pid_t got;
        while ((got = ::waitpid(static_cast<pid_t>(id_), &status, flags)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<pid_t>(id_)) return std::nullopt;
        if (WIFSIGNALED(status)) return TProgramEnd{true, WTERMSIG(status)};
        return TProgramEnd{false, WEXITSTATUS(status)};
    };
    for (;;) {
        if (auto end = ended(WNOHANG)) return end;
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (handle_ >= 0) {
            pollfd wait{static_cast<int>(handle_), POLLIN, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            if (ready < 0 && errno != EINTR) return std::nullopt;
        } else {
            const long long step = std::min<long long>(left.count(), 50);
            timespec pause{0, static_cast<long>(step) * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
    }
}

std::int64_t CurrentProcessId() { return ::getpid(); }
