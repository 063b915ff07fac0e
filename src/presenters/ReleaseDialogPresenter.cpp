/*
 * Keeps one ReleaseDialogLook as the dialog's state and turns clicks and upgrade events into
 * changes of it. An event copies the look, edits the copy and passes it to Show, which draws the
 * differences and stores the copy. Clicks go to the session, which reports back through the
 * IUpgradeView methods on this same object. FormCreate has to come first, since it draws the
 * controls that later calls merely update.
 */
#include "presenters/ReleaseDialogPresenter.h"

#include "platform/CodePage.h"

// Start wins even while Update is also shown; whether the button is enabled plays no part, so
// callers test Clickable as well.
ReleaseDialogButton ReleaseDialogLook::DefaultButton() const {
    return start.shown ? ReleaseDialogButton::Start : ReleaseDialogButton::Update;
}

const ReleaseDialogLook::Button& ReleaseDialogLook::Of(ReleaseDialogButton button) const {
    switch (button) {
        case ReleaseDialogButton::Update:
            return update;
        case ReleaseDialogButton::Later:
            return later;
        case ReleaseDialogButton::Start:
            break;
    }
    return start;
}

bool ReleaseDialogLook::Clickable(ReleaseDialogButton button) const {
    return Of(button).shown && Of(button).enabled;
}

ReleaseDialogPresenter::ReleaseDialogPresenter(IReleaseDialogDrawing& drawing,
                                               IProgressWindows& windows)
    : ReleaseDialogPresenter(drawing, [&windows](IUpgradeView& view) {
          return std::make_unique<TUpgradeSession>(view, windows);
      }) {}

// The session is made while this object is still under construction: look_ and drawn_ are declared
// after session_ and are not initialised yet. A maker may keep the view but must not call it.
ReleaseDialogPresenter::ReleaseDialogPresenter(IReleaseDialogDrawing& drawing,
                                               const SessionMaker& makeSession)
    : drawing_(drawing), session_(makeSession(*this)) {}

void ReleaseDialogPresenter::Show(const ReleaseDialogLook& next) {
    const bool all = !drawn_;
    drawn_ = true;
    // Taken before look_ is replaced, so that a button which merely gains or loses the default
    // role is redrawn too.
    const ReleaseDialogButton defaultBefore = look_.DefaultButton();
    for (const ReleaseDialogButton button :
         {ReleaseDialogButton::Update, ReleaseDialogButton::Later, ReleaseDialogButton::Start}) {
        const bool isDefault = next.DefaultButton() == button;
        if (all || next.Of(button) != look_.Of(button) || isDefault != (defaultBefore == button))
            drawing_.DrawButton(button, next.Of(button).shown, next.Of(button).enabled, isDefault);
    }
    if (all || next.animation != look_.animation) drawing_.DrawAnimation(next.animation);
    if (all || next.size != look_.size) drawing_.DrawSize(next.size);
    // Enabled before the cursor: the arrow comes back on a dialog that takes input again.
    if (next.enabled != look_.enabled) drawing_.DrawEnabled(next.enabled);
    if (next.busy != look_.busy) drawing_.DrawBusy(next.busy);
    // Stored after the drawing calls, because the comparisons above need the old look.
    look_ = next;
}

void ReleaseDialogPresenter::FormCreate() {
    // With drawn_ still false this draws the buttons, animation and size although nothing differs
    // from look_. The description comes last because fetching it blocks, and by then the labels
    // are filled.
    Show(look_);
    const TReleaseOffer offer = session_->Offer();
    // Names and versions come from servers and files in either encoding.
    drawing_.DrawOffer({TextBodyToUtf8(offer.AppName), TextBodyToUtf8(offer.InstalledVersion),
                        TextBodyToUtf8(offer.ReleaseVersion), TextBodyToUtf8(offer.ReleaseDate)});
    LoadDescription();
}

void ReleaseDialogPresenter::LoadDescription() { ShowDescription(session_->FetchDescription()); }

void ReleaseDialogPresenter::ShowDescription(const std::optional<std::string>& body) {
    if (body) drawing_.DrawDescription(*body);
}

void ReleaseDialogPresenter::BitBtnUpdateClick() { session_->Upgrade(); }

void ReleaseDialogPresenter::BitBtnLaterClick() {
    // Launched before the close, since closing runs FormClose, which removes leftovers and may
    // replace the updater.
    session_->LaunchApplication();
    drawing_.CloseWindow();
}

void ReleaseDialogPresenter::BitBtnStartClick() {
    session_->LaunchApplication();
    drawing_.CloseWindow();
}

void ReleaseDialogPresenter::Click(ReleaseDialogButton button) {
    switch (button) {
        case ReleaseDialogButton::Update:
            BitBtnUpdateClick();
            break;
        case ReleaseDialogButton::Later:
            BitBtnLaterClick();
            break;
        case ReleaseDialogButton::Start:
            BitBtnStartClick();
            break;
    }
}

void ReleaseDialogPresenter::EnterPressed() {
    // During an upgrade Update is the default but disabled, so Enter does nothing; after a
    // finished one Enter launches the application.
    if (look_.Clickable(look_.DefaultButton())) Click(look_.DefaultButton());
}

void ReleaseDialogPresenter::EscapePressed() {
    // After a finished upgrade Later is hidden, so Esc no longer closes the dialog.
    if (look_.Clickable(ReleaseDialogButton::Later)) BitBtnLaterClick();
}

void ReleaseDialogPresenter::FormClose() {
    RemoveTemporaryFiles();
    session_->ReplaceUpdaterIfAsked();
}

void ReleaseDialogPresenter::RemoveTemporaryFiles() { session_->RemoveLeftovers(); }

void ReleaseDialogPresenter::BeginUpgrade() {
    // The changes are gathered in one copy so that Show compares and draws them together. The busy
    // state set here lasts beyond EndUpgrade, until CloseUpgrade clears it.
    ReleaseDialogLook next = look_;
    next.busy = true;
    next.update.enabled = false;
    next.later.enabled = false;
    next.animation = true;
    Show(next);
    drawing_.DrawStatus("");
}

void ReleaseDialogPresenter::ShowStatus(const std::string& text) {
    drawing_.DrawStatus(TextBodyToUtf8(text));
}

void ReleaseDialogPresenter::SetDialogEnabled(bool enabled) {
    ReleaseDialogLook next = look_;
    next.enabled = enabled;
    Show(next);
}

void ReleaseDialogPresenter::ShowDownloadSize(const std::string& size) {
    // The "Size:" pair under the header waits for this: a user on a slow line wants to know.
    ReleaseDialogLook next = look_;
    next.size = size;
    Show(next);
}

void ReleaseDialogPresenter::EndUpgrade(TUpgradeEnd end) {
    ReleaseDialogLook next = look_;
    next.animation = false;
    switch (end) {
        case TUpgradeEnd::Aborted:
            next.update.enabled = true;
            next.later.enabled = true;
            break;
        case TUpgradeEnd::Finished:
            // Hiding Update and Later while showing Start also moves the default, as DefaultButton
            // follows start.shown. Both hidden buttons stay disabled from BeginUpgrade.
            next.update.shown = false;
            next.later.shown = false;
            next.start.shown = true;
            break;
    }
    Show(next);
}

void ReleaseDialogPresenter::CloseUpgrade() {
    ReleaseDialogLook next = look_;
    // Enables the dialog again even if SetDialogEnabled(false) was the last call, so an upgrade
    // cannot leave it locked.
    next.enabled = true;
    next.busy = false;
    Show(next);
}
