// The common-controls Animate control playing one of the program's clips, which the
// executable carries as resources of type "AVI" (uncompressed, which the control plays
// without a codec). The control plays on a thread of its own, so it keeps moving while the
// main thread waits.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <string>

// An Animate control at the given place (96 dpi) with the clip named `resource` opened;
// `transparent` paints the clip's background in the parent's colour. Null when the control
// cannot be made or the clip cannot be opened.
HWND MakeAnimation(HWND parent, int id, int left, int top, int width, int height,
                   const wchar_t* resource, bool transparent);

// Plays frames `first` to `last` (from 0; -1 the clip's last) for ever, or stops.
bool PlayAnimation(HWND animation, int first = 0, int last = -1);
void StopAnimation(HWND animation);
