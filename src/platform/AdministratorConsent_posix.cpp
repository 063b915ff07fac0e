#include "platform/AdministratorConsent.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/AdministratorConsentEnd.h"
#include "platform/Process.h"

namespace {

// The most of pkexec's standard error that is read back: its complaints are one line.
constexpr std::size_t kMostErrorText = 4096;

bool IsSocket(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// A bus address's value, where any byte may be written as %XX.
std::string Unescaped(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            text += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            text += value[i];
        }
    }
    return text;
}

// pkexec asks polkit over the system bus; without one it can only fail after the download.
// An address of another kind than a unix path (abstract, tcp) cannot be looked at cheaply
// and is taken as reachable.
bool SystemBusReachable() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr || *address == '\0') return IsSocket("/run/dbus/system_bus_socket");
    std::string rest = address;
    while (!rest.empty()) {
        const auto semicolon = rest.find(';');
        const std::string one = rest.substr(0, semicolon);
        rest = semicolon == std::string::npos ? std::string() : rest.substr(semicolon + 1);
        if (one.rfind("unix:", 0) != 0) {
            if (!one.empty()) return true;
            continue;
        }
        const auto path = one.find("path=");
        if (path == std::string::npos) return true;
        const std::string value = one.substr(path + 5, one.find(',', path) - (path + 5));
        if (IsSocket(Unescaped(value))) return true;
    }
    return false;
}

std::string FindPkexec() {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
        if (folder.empty() || folder[0] != '/') continue;  // a relative entry is a trap
        const std::string candidate = folder + "/pkexec";
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::string ReadErrors(int file) {
    std::string text(kMostErrorText, '\0');
    ssize_t got;
    while ((got = ::pread(file, text.data(), text.size(), 0)) < 0 && errno == EINTR) {
    }
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

class PkexecProcess : public TConsentedProcess {
  public:
    PkexecProcess(std::unique_ptr<TWatchedProcess> process, int errors, std::string errorsPath)
        : process_(std::move(process)), errors_(errors), errorsPath_(std::move(errorsPath)) {}
    ~PkexecProcess() override {
        ::unlink(errorsPath_.c_str());
        ::close(errors_);
    }
    std::optional<TConsentedEnd> WaitUntil(
        std::chrono::steady_clock::time_point deadline) override {
        const std::optional<TProgramEnd> ended = process_->WaitUntil(deadline);
        if (!ended) return std::nullopt;
        return ReadPkexecEnd(ended->Crashed, ended->Code, ReadErrors(errors_));
    }

  private:
    std::unique_ptr<TWatchedProcess> process_;
    // pkexec's standard error: the shell opens the file by its name after the start, so the
    // name stays until the end.
    const int errors_;
    const std::string errorsPath_;
};

}  // namespace

bool CanAskForConsent() { return !FindPkexec().empty() && SystemBusReachable(); }

std::unique_ptr<TConsentedProcess> TConsentedProcess::Start(const std::vector<std::string>& argv,
                                                            TConsentedEnd& end,
                                                            std::string& error) {
    end = {};
    const std::string pkexec = FindPkexec();
    if (pkexec.empty()) {
        error = "pkexec is not installed";
        return nullptr;
    }
    // pkexec's standard error goes to a private file, which tells "no agent" from a refusal.
    // The shell only redirects and is replaced by pkexec, which so stays our child: polkit
    // asks about pkexec's parent.
    const char* temporary = std::getenv("TMPDIR");
    std::string errorsPath = std::string(temporary != nullptr && *temporary == '/' ? temporary
                                                                                  : "/tmp") +
                             "/renew-warden-consent-XXXXXX";
    const int errors = ::mkostemp(errorsPath.data(), O_CLOEXEC);
    if (errors < 0) {
        error = "cannot create a file in " + errorsPath + ": " + std::strerror(errno);
        return nullptr;
    }
    std::vector<std::string> command{"/bin/sh", "-c", "errors=$1; shift; exec \"$@\" 2>\"$errors\"",
                                     "sh", errorsPath, pkexec};
    command.insert(command.end(), argv.begin(), argv.end());
    auto process = TWatchedProcess::Start(command, "/", TProcessPriority::Normal);
    const int cause = errno;
    if (!process) {
        ::unlink(errorsPath.c_str());
        ::close(errors);
        error = "cannot start " + pkexec + ": " + std::strerror(cause);
        return nullptr;
    }
    return std::make_unique<PkexecProcess>(std::move(process), errors, errorsPath);
}
