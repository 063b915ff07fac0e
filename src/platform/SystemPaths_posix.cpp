#include "platform/SystemPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string ExecutablePath() {
    // Taken once: when an installation replaces the file while we run, the link names
    // "<path> (deleted)", and the settings beside us would no longer be found.
    static const std::string path = [] {
        std::error_code error;
        const auto link = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? std::string() : link.string();
    }();
    return path;
}

std::string TemporaryFolder() {
    const char* fromEnvironment = std::getenv("TMPDIR");
    std::string folder =
        fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}
