#include "platform/CallerConsole.h"

// Standard output and error are always the caller's here.
void UseCallerConsole() {}
