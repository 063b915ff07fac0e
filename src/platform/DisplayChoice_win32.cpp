#include "platform/DisplayChoice.h"

// Windows always has its desktop: no toolkit to choose, no display server to name.
std::string_view ToolkitPlatform() { return {}; }

bool NamesADisplay() { return true; }
