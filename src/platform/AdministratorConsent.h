// The updater's own program started a second time with the administrator's consent, for
// the one step of an upgrade that changes an installation for all users: on Linux through
// pkexec (the desktop's polkit agent asks), on Windows through the "runas" verb (the UAC
// prompt). Nothing else of the upgrade runs with those rights.
//
// Blocking calls on the calling thread; the prompt itself belongs to the system.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// True when this system has a way to ask: pkexec found on PATH and a system bus to reach
// polkit through; on Windows always (the prompt asks a standard user for an administrator's
// password).
bool CanAskForConsent();

// How a program started with consent ended.
struct TConsentedEnd {
    // The administrator (or the user, dismissing the prompt) refused, or no one could be
    // asked: the program did not run.
    bool Refused = false;
    // Refused because nothing could show the prompt (no polkit agent runs for the user).
    bool NoOneToAsk = false;
    bool Crashed = false;
    std::int64_t Code = 0;  // the program's exit status when it ran
};

class TConsentedProcess {
  public:
    // Asks for consent and starts argv[0] (the program's full path) with the rest of argv,
    // with no window and no descriptors but the standard three. None when it was not
    // started: `end` then says whether consent was refused (Refused) or why it failed (in
    // `error`). On Linux the question comes after the start, and a refusal shows in the end.
    static std::unique_ptr<TConsentedProcess> Start(const std::vector<std::string>& argv,
                                                    TConsentedEnd& end, std::string& error);
    virtual ~TConsentedProcess() = default;
    // Blocks until the program ends or `deadline` passes, sleeping. None while it runs.
    virtual std::optional<TConsentedEnd> WaitUntil(
        std::chrono::steady_clock::time_point deadline) = 0;
};
