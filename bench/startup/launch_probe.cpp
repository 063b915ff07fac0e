// Starts one program for the start-up benchmark and reports, on one line: the monotonic
// clock just before the start (nanoseconds), the program's peak resident memory (KiB) and its
// exit status. Linked statically and kept small: the kernel counts the memory a process had
// before its exec into its peak, so the starter's own pages must be few.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: launch_probe PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 3;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return 4;
    std::printf("%lld %ld %d\n",
                static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec,
                usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
