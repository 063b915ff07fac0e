// Test helper started as the managed application: writes what it was started with (its
// arguments, folder, nice value, session and open descriptors) into the file named by
// RW_RECORD_FILE, through a temporary name so a reader never sees half a record.
#include <dirent.h>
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

    const std::string partial = std::string(target) + ".part";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (out == nullptr) return 3;
    std::fputs(record.c_str(), out);
    std::fclose(out);
    return std::rename(partial.c_str(), target) == 0 ? 0 : 4;
}
