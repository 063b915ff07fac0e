// Fills a rich-text box with a body received from a server: read as RTF when it is RTF
// (see RtfReader.h), else shown as plain text line by line. Main thread only; the time
// taken, the box's layout included, grows linearly with the body's size.
#pragma once

#include <cstddef>
#include <string_view>

class QTextEdit;

// The most of a body that is shown; a longer one is cut there, with a note saying so, since
// a box of several megabytes keeps the window busy and a reader would not go that far.
inline constexpr std::size_t kMaxRichTextBytes = 1024 * 1024;
// The note that follows a cut body, as a paragraph of its own.
inline constexpr const char* kRichTextCutNote =
    "[The rest of this text is not shown: only its first 1 MiB is.]";
// Words longer than this many characters get a place to break after each such stretch, so
// they wrap anywhere; shorter words wrap only between words.
inline constexpr int kLongWordLength = 200;

// Clears the box and loads the body; an empty body leaves the box empty.
void LoadRichText(QTextEdit& box, std::string_view body);
