// What the "Release available" dialog offers and does, without its window: the release on
// offer, its description, the upgrade procedure behind "Update now", the launch of the
// managed application, and what closing the dialog leaves to do. The dialog shows; this
// does the work.
//
// Main thread. Reads UpdaterState; the calls that fetch block until the fetch has ended
// (up to its time limit), serving the main-thread queue meanwhile.
#pragma once

#include <optional>
#include <string>

#include "upgrade/ProgressWindows.h"
#include "upgrade/UpgradeLog.h"
#include "upgrade/UpgradeProcedure.h"

// The release on offer, as the dialog's labels show it.
struct TReleaseOffer {
    std::string AppName;
    std::string InstalledVersion;
    std::string ReleaseVersion;
    std::string ReleaseDate;
};

class TUpgradeSession {
  public:
    // The view and the windows belong to the dialog and outlive the session.
    TUpgradeSession(IUpgradeView& view, IProgressWindows& windows);

    TReleaseOffer Offer() const;
    // Request 2, on a session of its own: the description's bytes, or none when it did not
    // arrive (no answer, a status other than 200, the time limit).
    // Why it did not goes to the upgrade log.
    std::optional<std::string> FetchDescription() const;
    // "Update now": the procedure with steps built from the settings as they are now.
    void Upgrade();
    // Starts the managed application as configured; never waits for it.
    void LaunchApplication() const;
    // What closing the dialog does first: the staging folder and the stored action list go,
    // and the start-up internet session is closed.
    void RemoveLeftovers() const;
    // Starts the replacement of the updater's own files when the last action list asked for
    // it; returns at once.
    void ReplaceUpdaterIfAsked() const;

    const TUpgradeProcedure& Procedure() const { return Procedure_; }

  private:
    IProgressWindows& Windows;
    TUpgradeLog Log;
    TUpgradeProcedure Procedure_;
};
