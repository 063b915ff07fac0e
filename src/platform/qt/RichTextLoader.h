// Fills a rich-text box with a body received from a server: read as RTF when it is RTF
// (see RtfReader.h), else shown as plain text line by line. Main thread only.
#pragma once

#include <string_view>

class QTextEdit;

// Clears the box and loads the body; an empty body leaves the box empty.
void LoadRichText(QTextEdit& box, std::string_view body);
