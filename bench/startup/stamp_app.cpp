// Stands in for the managed application in the start-up benchmark: the first thing it does
// is append the monotonic clock, in nanoseconds, to the file named by RW_STAMP_FILE. Only C
// library calls, so its own start costs as little as a program's can.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const char* target = std::getenv("RW_STAMP_FILE");
    if (target == nullptr) return 2;
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%lld\n",
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    const int out = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return 3;
    const bool written = ::write(out, line, static_cast<size_t>(length)) == length;
    ::close(out);
    return written ? 0 : 4;
}
