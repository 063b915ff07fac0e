// Starting a program as a detached process of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class TProcessPriority { Idle, BelowNormal, Normal, AboveNormal, High, Realtime };

// Starts argv[0] (a path; no search of PATH) with the arguments in the folder, in a new
// session, with the caller's environment and no descriptors but the standard three, at the
// priority given (a raise the system refuses starts at the caller's priority). Returns once
// the program has been executed or has failed to; never waits for it, and leaves no zombie.
// False when the program could not be started (missing, not executable, bad folder), with
// errno set to the cause.
bool StartDetachedProcess(const std::vector<std::string>& argv, const std::string& folder,
                          TProcessPriority priority);

// How a watched program ended.
struct TProgramEnd {
    // Ended by a crash: a signal (Code is its number), or on Windows an exception status
    // (Code is the status). Otherwise Code is the exit status.
    bool Crashed = false;
    std::int64_t Code = 0;
    bool Failed() const { return Crashed || Code != 0; }
};

// A program started as the caller's child, like StartDetachedProcess but kept so that the
// caller can learn how it ends within a short time. Dropping it neither waits for the
// program nor ends it; once the caller ends, the program runs on by itself.
class TWatchedProcess {
  public:
    // Starts argv[0] as StartDetachedProcess does. None, with errno set to the cause, when
    // the program could not be started.
    static std::unique_ptr<TWatchedProcess> Start(const std::vector<std::string>& argv,
                                                  const std::string& folder,
                                                  TProcessPriority priority);
    ~TWatchedProcess();
    TWatchedProcess(const TWatchedProcess&) = delete;
    TWatchedProcess& operator=(const TWatchedProcess&) = delete;

    // Blocks until the program ends or `deadline` passes, sleeping. None when it still runs
    // then (or cannot be waited for).
    std::optional<TProgramEnd> WaitUntil(std::chrono::steady_clock::time_point deadline);

  private:
    TWatchedProcess(std::int64_t id, std::intptr_t handle) : id_(id), handle_(handle) {}
    std::int64_t id_;       // the process id
    std::intptr_t handle_;  // what the system waits on: a process descriptor or handle
};

// The running process's id, as the system names it to other processes.
std::int64_t CurrentProcessId();
