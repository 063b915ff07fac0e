// The window module: the program's windows, with Qt and every layer that only they use, in a
// shared module of their own that the program carries inside itself and loads only when a
// window is needed (WindowModuleLoader.h). It takes the layers below the windows (server,
// core, platform) from the program, so both share one UpdaterState and one main-thread queue.
#pragma once

class StartupWindows;

// The module's one entry, looked up by this name: new windows for the start-up sequence,
// owned by the caller. Nothing is shown and no display is touched before they are used.
inline constexpr const char* kWindowModuleEntry = "rw_make_startup_windows";
extern "C" StartupWindows* rw_make_startup_windows();
