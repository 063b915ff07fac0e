// The windows the program's start-up sequence gets: on Linux those of the window module,
// loaded when first needed (WindowModuleLoader.h); on Windows, until its own windows come,
// none: messages go to standard error (TextOnlyStartupWindows.h).
#pragma once

#include <memory>

#include "app/StartupWindows.h"

std::unique_ptr<StartupWindows> MakeProgramWindows();
