/*
 * Starts the program elevated through the shell and hands its process handle to an object that
 * waits on it. A declined prompt is already known at the start, so the end that a wait returns
 * never has Refused set; it carries the exit code and whether that code reads as a crash.
 */
#include "platform/AdministratorConsent.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/WideText.h"

namespace {

// The arguments as the started program's C runtime reads them back.
std::wstring QuotedArguments(const std::vector<std::string>& words) {
    std::wstring line;
    for (const std::string& word : words) {
        if (!line.empty()) line += L' ';
        AppendQuotedArgument(line, ToWide(word));
    }
    return line;
}

class RunasProcess : public TConsentedProcess {
  public:
    explicit RunasProcess(HANDLE process) : process_(process) {}
    // Closing the handle does not end the program.
    ~RunasProcess() override { CloseHandle(process_); }
    std::optional<TConsentedEnd> WaitUntil(
        std::chrono::steady_clock::time_point deadline) override {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A passed deadline gives 0, a poll that returns at once. The cap keeps a far deadline
        // from becoming INFINITE, which would wait without limit: 250 ms left waits 250,
        // 5000000000 waits 4294967294.
        const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(
                                                       left.count(), INFINITE - 1));
        if (WaitForSingleObject(process_, wait) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        if (!GetExitCodeProcess(process_, &code)) return std::nullopt;
        TConsentedEnd end;
        // Widened from an unsigned value, so 0xC0000005 is stored as 3221225477 and reads as a
        // crash, while 1 does not.
        end.Code = static_cast<std::int64_t>(code);
        // An exception status, as the watched start reads it.
        end.Crashed = (code & 0xC0000000u) == 0xC0000000u;
        return end;
    }

  private:
    HANDLE process_;
};

}  // namespace

bool CanAskForConsent() { return true; }

std::unique_ptr<TConsentedProcess> TConsentedProcess::Start(const std::vector<std::string>& argv,
                                                            TConsentedEnd& end,
                                                            std::string& error) {
    end = {};
    if (argv.empty()) {
        error = "no program to start";
        return nullptr;
    }
    const std::wstring file = ToWidePath(argv[0]);
    const std::wstring parameters =
        QuotedArguments(std::vector<std::string>(argv.begin() + 1, argv.end()));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Without SEE_MASK_NOCLOSEPROCESS no process handle comes back to wait on; SEE_MASK_FLAG_NO_UI
    // leaves a failure to `error` instead of a dialog.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
        const DWORD why = GetLastError();
        if (why == ERROR_CANCELLED) {
            end.Refused = true;
            return nullptr;
        }
        error = "cannot start " + argv[0] + " as administrator (error " + std::to_string(why) + ")";
        return nullptr;
    }
    return std::make_unique<RunasProcess>(info.hProcess);
}
