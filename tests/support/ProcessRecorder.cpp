// Test helper started as the managed application: writes what it was started with (its
// arguments, folder, nice value, session and open descriptors) into the file named by
// RW_RECORD_FILE. Every start appends its record in one write, so a reader sees whole records
// and a test can count the starts (one "cwd=" line each).
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* target = std::getenv("RW_RECORD_FILE");
    if (target == nullptr) return 2;

    std::string record;
    for (int i = 0; i < argc; ++i) record += std::string("arg=") + argv[i] + "\n";
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) != nullptr) record += std::string("cwd=") + cwd + "\n";
    record += "nice=" + std::to_string(::getpriority(PRIO_PROCESS, 0)) + "\n";
    record += std::string("session_leader=") + (::getsid(0) == ::getpid() ? "yes" : "no") + "\n";
    // Blocked and ignored signals, as the kernel shows them in hexadecimal masks.
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            const std::string text = line;
            if (text.rfind("SigBlk:", 0) == 0 || text.rfind("SigIgn:", 0) == 0) {
                const size_t value = text.find_first_not_of(" \t", 7);
                record += text.substr(0, 6) + "=" + text.substr(value);
            }
        }
        std::fclose(status);
    }
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds)) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || std::stoi(name) == ::dirfd(fds)) continue;
            record += "fd=" + name + "\n";
        }
        ::closedir(fds);
    }

    const int out = ::open(target, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return 3;
    const bool written =
        ::write(out, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    ::close(out);
    return written ? 0 : 4;
}
