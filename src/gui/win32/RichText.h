// The description box: a RichEdit control that reads an RTF body itself, shows any other
// body as plain text, and shows the upgrade's status lines in a fixed-pitch font.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Loads the RichEdit library; false when the system has none.
bool LoadRichEditLibrary();

// A read-only RichEdit control with a vertical scroll bar at the given place (96 dpi);
// `font` is the one plain text shows in.
HWND MakeRichTextBox(HWND parent, int id, int left, int top, int width, int height, HFONT font);

// Clears the box and loads the body: RTF (it starts with "{\rtf") through the control's own
// reader, on a character format cleared of every effect first, so nothing of an earlier text
// or of the control's defaults shows through; anything else as plain text. An empty body
// leaves the box empty.
void LoadRichText(HWND box, std::string_view body);

// Shows `text` (UTF-8) as plain text in the fixed-pitch font, no effect and no colour, so
// the outcomes of the status lines stand one under the other.
void ShowPlainStatus(HWND box, const std::string& text, HFONT fixedFont);

// The box's text as UTF-8, paragraphs ending in "\r".
std::string RichTextOf(HWND box);
