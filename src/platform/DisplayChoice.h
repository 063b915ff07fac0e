// Which display the window toolkit would use, from the environment alone: no connection is
// made, so asking costs nothing and a program that never shows a window never touches the
// display server. DisplayProbe.h asks whether the display actually answers.
//
// Any thread; reads the environment only.
#pragma once

#include <string_view>

// The toolkit's platform choice: the first name in QT_QPA_PLATFORM (a list separated by
// ";", arguments after ":"), empty for the toolkit's own default.
std::string_view ToolkitPlatform();

// True when the environment names a display the toolkit could use: a platform that needs no
// display server (offscreen, vnc, a frame buffer, ...), DISPLAY for X, WAYLAND_DISPLAY for
// Wayland (either one when no platform is chosen).
bool NamesADisplay();
