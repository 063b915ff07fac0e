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

// What the dialog's presenter asks of the session; tests give sessions of their own.
class IUpgradeSession {
  public:
    virtual ~IUpgradeSession() = default;
    virtual TReleaseOffer Offer() const = 0;
    // Request 2, on a session of its own: the description's bytes, or none when it did not
    // arrive (no answer, a status other than 200, the time limit).
    virtual std::optional<std::string> FetchDescription() const = 0;
    // "Update now": the procedure, reporting to the view the session was made with.
    virtual void Upgrade() = 0;
    // Starts the managed application as configured; never waits for it.
    virtual void LaunchApplication() const = 0;
    // What closing the dialog does first: the staging folder and the stored action list go,
    // and the start-up internet session is closed.
    virtual void RemoveLeftovers() const = 0;
    // Starts the replacement of the updater's own files when the last action list asked for
    // it; returns at once.
    virtual void ReplaceUpdaterIfAsked() const = 0;
    virtual const TUpgradeProcedure& Procedure() const = 0;
};

class TUpgradeSession : public IUpgradeSession {
  public:
    // The view and the windows belong to the dialog and outlive the session.
    TUpgradeSession(IUpgradeView& view, IProgressWindows& windows);

    TReleaseOffer Offer() const override;
    // Why the description did not arrive goes to the upgrade log.
    std::optional<std::string> FetchDescription() const override;
    // The steps are built from the settings as they are now.
    void Upgrade() override;
    void LaunchApplication() const override;
    void RemoveLeftovers() const override;
    void ReplaceUpdaterIfAsked() const override;

    const TUpgradeProcedure& Procedure() const override { return Procedure_; }

  private:
    IProgressWindows& Windows;
    TUpgradeLog Log;
    TUpgradeProcedure Procedure_;
};
