/*
 * Builds a small topmost popup around an animation and starts the clip during construction, so
 * that it is already playing when the caller shows the window.
 */
#include "gui/win32/WaitWindow.h"

#include <stdexcept>

#include "gui/win32/Animation.h"
#include "gui/win32/Colours.h"
#include "gui/win32/Controls.h"

namespace {

constexpr int kClientWidth = 173;
constexpr int kClientHeight = 27;
constexpr int kAnimationId = 1;

}  // namespace

TFormWaitAnim::TFormWaitAnim() {
    Create(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_POPUP, "", nullptr, 0, 0, kClientWidth,
           kClientHeight, kHeaderColour);
    Panel1 = std::make_unique<FramedPanel>(Handle(), 0, 0, kClientWidth, kClientHeight,
                                           kHeaderColour);
    // Two pixels stay free on each side: 2 + 169 + 2 = 173 and 2 + 23 + 2 = 27.
    Animate1 = MakeAnimation(Panel1->Handle(), kAnimationId, 2, 2, 169, 23, L"ANIM", true);
    CentreOnDesktop(Handle());
    FormCreate();
}

void TFormWaitAnim::FormCreate() {
    // Frames count from 0 here, so 0 to 11 are twelve frames.
    if (Animate1 == nullptr || !PlayAnimation(Animate1, 0, 11))
        throw std::runtime_error("Cannot open AVI");
}

void TFormWaitAnim::Show() {
    ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    // The check blocks the main thread; nothing else would paint it now.
    UpdateWindow(Handle());
}

void TFormWaitAnim::Hide() { ShowWindow(Handle(), SW_HIDE); }
