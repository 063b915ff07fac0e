// Modal message boxes, shown on the main thread.
#pragma once

#include <string>

// Shows text with the caption, an OK button and no icon, owned by the application's active
// window; blocks until it is closed. Creates the application object when none exists yet.
void ShowMessageBox(const std::string& caption, const std::string& text);
