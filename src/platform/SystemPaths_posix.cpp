#include "platform/SystemPaths.h"

#include <pwd.h>
#include <unistd.h>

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

std::string UserStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/renew-warden/";
    // A relative XDG_STATE_HOME is to be ignored; HOME first, as the shell sees it.
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/state/renew-warden/";
}
