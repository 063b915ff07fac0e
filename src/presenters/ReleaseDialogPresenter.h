// Unit main, presenter: what the "Release available" dialog shows when, and what its clicks
// mean, without a window. It fills the labels and the description, answers "Update now",
// "Later...", "Launch Application", Enter, Esc and the close, and, as the upgrade
// procedure's view, decides which buttons are shown, enabled and default, whether the wheel
// turns, the cursor, the status text and the size label. The Qt and the Win32 dialog draw
// what it says through IReleaseDialogDrawing and pass their clicks to it.
//
// Main thread only. FormCreate and "Update now" block while the session fetches or the
// procedure runs (the main thread keeps serving queued calls and painting meanwhile).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "upgrade/ProgressWindows.h"
#include "upgrade/UpgradeSession.h"

enum class ReleaseDialogButton { Update, Later, Start };

// What a dialog draws; every text comes as UTF-8.
class IReleaseDialogDrawing {
  public:
    virtual ~IReleaseDialogDrawing() = default;
    // The release on offer into the four value labels.
    virtual void DrawOffer(const TReleaseOffer& offer) = 0;
    // A description body into the box: RTF, or any other text as plain text.
    virtual void DrawDescription(const std::string& body) = 0;
    // The status lines as plain text in the fixed-pitch font, nothing of the description's
    // formats left, painted at once.
    virtual void DrawStatus(const std::string& text) = 0;
    // The default one answers Enter.
    virtual void DrawButton(ReleaseDialogButton button, bool shown, bool enabled,
                            bool isDefault) = 0;
    // The wheel shown and turning, painted at once; or stopped and hidden.
    virtual void DrawAnimation(bool running) = 0;
    // The "Size:" pair with its value, painted at once; an empty value hides the pair.
    virtual void DrawSize(const std::string& size) = 0;
    // The application-starting cursor while busy, the arrow after.
    virtual void DrawBusy(bool busy) = 0;
    // The whole dialog, its close box with it.
    virtual void DrawEnabled(bool enabled) = 0;
    // Closes the window as its close box does (so FormClose runs).
    virtual void CloseWindow() = 0;
};

// What the dialog's controls show.
struct ReleaseDialogLook {
    struct Button {
        bool shown = true;
        bool enabled = true;
        bool operator==(const Button&) const = default;
    };
    Button update;
    Button later;
    Button start{false, true};
    bool animation = false;
    bool busy = false;
    bool enabled = true;
    std::string size;  // empty: the "Size:" pair hidden

    // "Launch Application" while it is shown, "Update now" otherwise.
    ReleaseDialogButton DefaultButton() const;
    const Button& Of(ReleaseDialogButton button) const;
    bool Clickable(ReleaseDialogButton button) const;
};

class ReleaseDialogPresenter : public IUpgradeView {
  public:
    // Makes the session behind the dialog, reporting its upgrades to `view`.
    using SessionMaker = std::function<std::unique_ptr<IUpgradeSession>(IUpgradeView& view)>;

    // The program's dialog: its session's steps show their progress in `windows`. The
    // drawing and the windows belong to the dialog and outlive the presenter.
    ReleaseDialogPresenter(IReleaseDialogDrawing& drawing, IProgressWindows& windows);
    ReleaseDialogPresenter(IReleaseDialogDrawing& drawing, const SessionMaker& makeSession);

    // Draws the offer state, fills the labels and fetches the description. Reads UpdaterState
    // through the session.
    void FormCreate();
    // Fetches the description and shows it.
    void LoadDescription();
    // Shows the body as RTF or as plain text; no body leaves the box as it is.
    void ShowDescription(const std::optional<std::string>& body);

    // "Update now": the upgrade procedure.
    void BitBtnUpdateClick();
    // "Later..." and "Launch Application": the managed application, then the close.
    void BitBtnLaterClick();
    void BitBtnStartClick();
    void Click(ReleaseDialogButton button);
    // Enter: the default button, when it can be clicked.
    void EnterPressed();
    // Esc: "Later...", when it can be clicked; nothing otherwise.
    void EscapePressed();
    // Runs on every close, whatever caused it; never cancels it.
    void FormClose();
    // Deletes what an upgrade left in the installation folder and closes the start-up
    // internet session.
    void RemoveTemporaryFiles();

    const ReleaseDialogLook& Look() const { return look_; }
    const IUpgradeSession& Session() const { return *session_; }

    // What the upgrade procedure changes on the dialog.
    void BeginUpgrade() override;
    void ShowStatus(const std::string& text) override;
    void SetDialogEnabled(bool enabled) override;
    void ShowDownloadSize(const std::string& size) override;
    void EndUpgrade(TUpgradeEnd end) override;
    void CloseUpgrade() override;

  private:
    // Makes `next` the look, drawing only what changed (everything the first time but the
    // cursor and the dialog's state: a window starts enabled and not busy).
    void Show(const ReleaseDialogLook& next);

    IReleaseDialogDrawing& drawing_;
    std::unique_ptr<IUpgradeSession> session_;
    ReleaseDialogLook look_;
    bool drawn_ = false;
};
