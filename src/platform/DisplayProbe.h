// Whether windows can be shown at all: the toolkit ends the process when it finds no
// display, so the program asks first and, without one, goes on without windows. Asked only
// once a window is needed (DisplayChoice.h tells without connecting).
//
// Any thread; blocks at most for a connection attempt to the display server. A connection
// to an X server that answered is held until the process ends (see the source).
#pragma once

// True when the platform the toolkit will use needs no display server (QT_QPA_PLATFORM names
// offscreen, vnc, a frame buffer, ...) or when an X server (DISPLAY, with its authorisation)
// or a Wayland compositor (WAYLAND_DISPLAY) accepts a connection.
bool HasUsableDisplay();
