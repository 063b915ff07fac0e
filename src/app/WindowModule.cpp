/*
 * Makes the Qt windows behind an unmangled name, which the loader can look up as plain text.
 */
#include "app/WindowModule.h"

#include "app/QtStartupWindows.h"

extern "C" StartupWindows* rw_make_startup_windows() { return new QtStartupWindows(); }
