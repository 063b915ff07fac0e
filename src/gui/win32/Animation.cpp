/*
 * Wraps the Animate control's window messages. Play and stop take the handle that MakeAnimation
 * returned, once it is known not to be null.
 */
#include "gui/win32/Animation.h"

#include <commctrl.h>

#include "gui/win32/Controls.h"

HWND MakeAnimation(HWND parent, int id, int left, int top, int width, int height,
                   const wchar_t* resource, bool transparent) {
    const DWORD style = WS_VISIBLE | ACS_CENTER | (transparent ? ACS_TRANSPARENT : 0);
    const HWND animation =
        MakeControl(parent, ANIMATE_CLASSW, "", style, id, left, top, width, height, nullptr);
    if (animation == nullptr) return nullptr;
    // A control without its clip is destroyed here, so the caller gets either a playable control
    // or null.
    if (!SendMessageW(animation, ACM_OPENW, reinterpret_cast<WPARAM>(ProgramInstance()),
                      reinterpret_cast<LPARAM>(resource))) {
        DestroyWindow(animation);
        return nullptr;
    }
    return animation;
}

bool PlayAnimation(HWND animation, int first, int last) {
    // The repeat count -1 plays without end. A last frame of -1 becomes 65535 as a WORD, which the
    // control reads as the clip's end.
    return SendMessageW(animation, ACM_PLAY, static_cast<WPARAM>(-1),
                        MAKELPARAM(static_cast<WORD>(first), static_cast<WORD>(last))) != 0;
}

void StopAnimation(HWND animation) { SendMessageW(animation, ACM_STOP, 0, 0); }
