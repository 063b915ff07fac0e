// The windows the program's start-up sequence gets: on Linux those of the window module,
// loaded when first needed (WindowModuleLoader.h); on Windows the native ones
// (Win32StartupWindows.h), linked in but brought up only when first needed.
#pragma once

#include <memory>

#include "app/StartupWindows.h"

std::unique_ptr<StartupWindows> MakeProgramWindows();
