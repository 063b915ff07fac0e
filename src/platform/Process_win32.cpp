#include "platform/Process.h"

#include <windows.h>

#include <cerrno>

#include "platform/WideText.h"

namespace {

DWORD PriorityClassFor(TProcessPriority priority) {
    switch (priority) {
        case TProcessPriority::Idle:
            return IDLE_PRIORITY_CLASS;
        case TProcessPriority::BelowNormal:
            return BELOW_NORMAL_PRIORITY_CLASS;
        case TProcessPriority::Normal:
            return NORMAL_PRIORITY_CLASS;
        case TProcessPriority::AboveNormal:
            return ABOVE_NORMAL_PRIORITY_CLASS;
        case TProcessPriority::High:
            return HIGH_PRIORITY_CLASS;
        case TProcessPriority::Realtime:
            // Without the privilege the system starts the program at high instead.
            return REALTIME_PRIORITY_CLASS;
    }
    return NORMAL_PRIORITY_CLASS;
}

// Starts argv[0] with the rest as its arguments in `folder` at `priority`; the process handle,
// or none with errno set. No handle is inherited; the program gets a process group of its own,
// so a Ctrl+C meant for the updater's console does not end it.
HANDLE StartProgram(const std::vector<std::string>& argv, const std::string& folder,
                    TProcessPriority priority) {
    if (argv.empty() || argv[0].empty()) {
        errno = ENOENT;
        return nullptr;
    }
    const std::wstring program = ToWidePath(argv[0]);
    std::wstring line;
    for (size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        AppendQuotedArgument(line, i == 0 ? program : ToWide(argv[i]));
    }
    const std::wstring directory = ToWidePath(folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Started suspended, so the class is set before the program's first instruction: some
    // systems (Wine among them) do not take it from the creation flags.
    const DWORD priorityClass = PriorityClassFor(priority);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        priorityClass | CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED |
                            CREATE_UNICODE_ENVIRONMENT,
                        nullptr, directory.empty() ? nullptr : directory.c_str(), &startup,
                        &process)) {
        ErrnoFromLastError();
        return nullptr;
    }
    if (GetPriorityClass(process.hProcess) != priorityClass &&
        !SetPriorityClass(process.hProcess, priorityClass) && priorityClass == REALTIME_PRIORITY_CLASS)
        SetPriorityClass(process.hProcess, HIGH_PRIORITY_CLASS);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace

bool StartDetachedProcess(const std::vector<std::string>& argv, const std::string& folder,
                          TProcessPriority priority) {
    const HANDLE process = StartProgram(argv, folder, priority);
    if (!process) return false;
    CloseHandle(process);
    return true;
}

std::unique_ptr<TWatchedProcess> TWatchedProcess::Start(const std::vector<std::string>& argv,
                                                        const std::string& folder,
                                                        TProcessPriority priority) {
    const HANDLE process = StartProgram(argv, folder, priority);
    if (!process) return nullptr;
    return std::unique_ptr<TWatchedProcess>(new TWatchedProcess(
        static_cast<std::int64_t>(GetProcessId(process)), reinterpret_cast<std::intptr_t>(process)));
}

TWatchedProcess::~TWatchedProcess() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::optional<TProgramEnd> TWatchedProcess::WaitUntil(
    std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    const HANDLE process = reinterpret_cast<HANDLE>(handle_);
    if (WaitForSingleObject(process, static_cast<DWORD>(left > 0 ? left : 0)) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return std::nullopt;
    // Exception statuses (an access violation, an abort) have their two top bits set.
    return TProgramEnd{(code & 0xC0000000u) == 0xC0000000u, static_cast<std::int64_t>(code)};
}

std::int64_t CurrentProcessId() { return static_cast<std::int64_t>(GetCurrentProcessId()); }
