// Modal message boxes, shown on the main thread.
#pragma once

#include <string>

// Shows text with the caption, an OK button and no icon, owned by the application's active
// window; blocks until it is closed. Creates the application object when none exists yet.
// Without an application object and without a usable display (DisplayProbe.h), writes the
// caption and the text as one line to standard error instead.
void ShowMessageBox(const std::string& caption, const std::string& text);

// Asks the question `text` with the caption and the buttons Yes and No, Yes the default;
// blocks until it is answered. True for Yes. Needs a usable display; without one it asks
// nothing and answers No.
bool AskYesNo(const std::string& caption, const std::string& text);
