// What the native windows share: the program's instance, sizes at 96 dpi scaled to the
// screen, fonts, child controls made from UTF-8 texts, and placement on the desktop.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

// The module whose resources (the clips, the manifest) the windows use: the program's.
HINSTANCE ProgramInstance();

// A length laid out for 96 dpi, in the screen's pixels.
int Scale(int pixels);

// A font, deleted with the object.
struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

struct FontSpec {
    const wchar_t* family;
    int pixels;  // the height of the characters at 96 dpi
    bool bold = false;
    bool underline = false;
    bool fixedPitch = false;  // a missing family falls back to a fixed-pitch one, not a sans
};
FontHandle MakeFont(const FontSpec& spec);

// A child control of the system class `className` at the given place (96 dpi), with the
// font and the text given; `id` comes back in its WM_COMMAND notifications.
HWND MakeControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
                 int id, int left, int top, int width, int height, HFONT font);

// A control's text as UTF-8, and set from UTF-8.
std::string ControlText(HWND control);
void SetControlText(HWND control, const std::string& text);

// A caption label whose width follows its text, as an auto-sized label's does.
void FitWidthToText(HWND label);

// A control's rectangle in its parent's client area, in the screen's pixels.
RECT PlaceInParent(HWND control);

// Moves the window so that it is centred on the primary screen's work area.
void CentreOnDesktop(HWND window);

// The glyph of an OK or a Cancel button (a check mark, a cross), 16 pixels at 96 dpi;
// destroyed with DestroyIcon.
enum class Glyph { Ok, Cancel };
HICON MakeGlyph(Glyph glyph);
// Shows the glyph left of the button's text.
void SetButtonGlyph(HWND button, HICON glyph);
