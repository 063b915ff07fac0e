// The windows the start-up sequence may need: the wait window, the release dialog and message
// boxes. An implementation brings the window system up only when a window is first asked
// for, so a start that needs none never loads it or connects to a display.
//
// Main thread only.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core/RolloutNumber.h"

// Caption of the box that shows an error nothing else caught.
inline constexpr const char* kLastChanceCaption = "Renew_Warden";

class StartupWindows {
  public:
    virtual ~StartupWindows() = default;

    // Brings the window system up unless it is up already. False when no window can be
    // shown (no usable display, or the windows cannot be loaded): the caller goes on
    // without them. The first failure says why in one line on standard error.
    virtual bool Open() = 0;

    // Shows the wait window, created when there is none, and paints it at once, since no
    // event loop may run yet. Needs Open().
    virtual void ShowWaitWindow() = 0;
    // Hides the wait window if there is one; it stays allocated.
    virtual void HideWaitWindow() = 0;
    // Frees the wait window if there is one.
    virtual void FreeWaitWindow() = 0;

    // Creates the release dialog and runs the message loop until it has closed (it makes a
    // progress window for each step that needs one). Needs Open().
    virtual void RunReleaseDialog() = 0;

    // Finishes an upgrade that an earlier run left unfinished (its transaction, its
    // leftovers, the replacement of the updater) and notes it in the upgrade log. False when
    // the start must not go on; a message box has then said why. Its code comes with the
    // windows' and needs no window unless it must tell something.
    virtual bool FinishInterruptedUpgrade() = 0;

    // After a first launch that did not start (StartWatch.h) in the installation exeDir: asks "NAME 1.1 did not start.
    // Return to 1.0?" and on Yes returns the installation to its restore point; on No it
    // never asks again for that version. A recorded failure the restore point no longer
    // fits is dropped without a question. The start goes on as ever afterwards.
    virtual void OfferReturnAfterFailedStart(const std::string& exeDir) = 0;

    // "--restore-previous": returns the installation to its restore point with no window.
    // True when done; `message` says what was done or why nothing was.
    virtual bool ReturnToPreviousVersion(std::string& message) = 0;

    // "--install-release": the installation for all users of the release `words` name, with
    // no window. Returns its exit status; `message` says what was done or why nothing was.
    virtual int InstallReleaseForAllUsers(const std::vector<std::string>& words,
                                          std::string& message) {
        (void)words;
        message = "installing needs the windows' code, which is not here";
        return 1;
    }

    // Why the action list and signature a server sent with an older release do not withdraw
    // the installed version (UpdaterState's application, versions and publisher keys); empty
    // when they do. Its code comes with the windows'; an older release is rare, and taking
    // it shows the release dialog anyway.
    virtual std::string WithdrawalFault(const std::string& list, const std::string& signature) {
        (void)list;
        (void)signature;
        return "the publisher's signature cannot be checked here";
    }
    // The share of installations a newer release is offered to, from the signature of its
    // action list (request 4) as a server sent it, checked for `version` of `appName` in
    // `channel` with the keys of keySetting (TManageCheck::RolloutShareOf's contract). Its
    // code comes with the windows': it is needed only once a newer release is named, and
    // offering it shows the release dialog anyway.
    virtual RolloutShare ReleaseRolloutShare(const std::string& signature,
                                             const std::string& appName, const std::string& version,
                                             const std::string& channel,
                                             const std::string& keySetting) {
        (void)signature, (void)appName, (void)version, (void)channel, (void)keySetting;
        return {0, "the publisher's signature cannot be checked here"};
    }
    // A modal message box with an OK button; blocks until it is closed. Opens the windows;
    // where none can be shown, the caption and the text go to standard error instead.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;
};

// How a message reaches the user when no window can show it: one line on standard error.
inline void WriteMessageToStandardError(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}
