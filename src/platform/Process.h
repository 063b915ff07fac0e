// Starting a program as a detached process of its own.
#pragma once

#include <cstdint>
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

// The running process's id, as the system names it to other processes.
std::int64_t CurrentProcessId();
