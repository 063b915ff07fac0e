#include "platform/AdministratorConsent.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/Process.h"

namespace {

// pkexec's own statuses: 126 when the prompt was dismissed, 127 when the subject is not
// authorised or no one could be asked. The elevated instance never ends with either.
constexpr std::int64_t kDismissed = 126;
constexpr std::int64_t kNotAuthorized = 127;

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

class PkexecProcess : public TConsentedProcess {
  public:
    explicit PkexecProcess(std::unique_ptr<TWatchedProcess> process)
        : process_(std::move(process)) {}
    std::optional<TConsentedEnd> WaitUntil(
        std::chrono::steady_clock::time_point deadline) override {
        const std::optional<TProgramEnd> ended = process_->WaitUntil(deadline);
        if (!ended) return std::nullopt;
        TConsentedEnd end;
        end.Crashed = ended->Crashed;
        end.Code = ended->Code;
        end.Refused = !ended->Crashed && (ended->Code == kDismissed || ended->Code == kNotAuthorized);
        return end;
    }

  private:
    std::unique_ptr<TWatchedProcess> process_;
};

}  // namespace

bool CanAskForConsent() { return !FindPkexec().empty(); }

std::unique_ptr<TConsentedProcess> TConsentedProcess::Start(const std::vector<std::string>& argv,
                                                            TConsentedEnd& end,
                                                            std::string& error) {
    end = {};
    const std::string pkexec = FindPkexec();
    if (pkexec.empty()) {
        error = "pkexec is not installed";
        return nullptr;
    }
    std::vector<std::string> command{pkexec};
    command.insert(command.end(), argv.begin(), argv.end());
    auto process = TWatchedProcess::Start(command, "/", TProcessPriority::Normal);
    if (!process) {
        error = "cannot start " + pkexec + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<PkexecProcess>(std::move(process));
}
