// Unit waitAnim, native: the small always-on-top window with a looping animation that shows
// while the release check runs. Main thread only.
#pragma once

#include <memory>

#include "gui/win32/NativeWindow.h"

class TFormWaitAnim : public NativeWindow {
  public:
    // Builds the window, hidden, and runs FormCreate; throws std::runtime_error("Cannot open
    // AVI") when the clip cannot be played.
    TFormWaitAnim();

    std::unique_ptr<FramedPanel> Panel1;
    HWND Animate1 = nullptr;

    // Starts the "anim" clip, frames 1 to 12, for ever.
    void FormCreate();
    // Shows the window without taking the focus and paints it at once.
    void Show();
    void Hide();
};
