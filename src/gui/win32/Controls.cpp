/*
 * Makes and measures plain Win32 controls for the program's windows. Callers give places and sizes
 * for 96 dpi, and Scale turns them into real pixels as controls, fonts and glyphs are made.
 * Functions that read a place back, such as PlaceInParent, work in real pixels, so their results
 * must not be scaled again.
 */
#include "gui/win32/Controls.h"

#include <vector>

#include "platform/WideText.h"

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

int Scale(int pixels) {
    // Read once, at the first call, and kept for the life of the process; 96 stands in when the
    // screen gives no usable value.
    static const int dpi = [] {
        const HDC screen = GetDC(nullptr);
        const int value = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    // MulDiv rounds to the nearest pixel: 13 at 120 dpi is 16.25 and becomes 16.
    return MulDiv(pixels, dpi, 96);
}

FontHandle MakeFont(const FontSpec& spec) {
    const DWORD pitch = spec.fixedPitch ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
    // A negative height asks for the height of the characters, not of the whole line cell. 11
    // pixels at 120 dpi come to 13.75, so -14 is passed.
    return FontHandle(CreateFontW(-Scale(spec.pixels), 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL,
                                  FALSE, spec.underline, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  pitch, spec.family));
}

// Adds WS_CHILD itself but not WS_VISIBLE, which the caller must include. Without a font the
// control keeps its default one; the caller keeps the font alive as long as the control uses it.
HWND MakeControl(HWND parent, const wchar_t* className, const std::string& text, DWORD style,
                 int id, int left, int top, int width, int height, HFONT font) {
    const HWND control = CreateWindowExW(
        0, className, ToWide(text).c_str(), WS_CHILD | style, Scale(left), Scale(top),
        Scale(width), Scale(height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ProgramInstance(), nullptr);
    if (control != nullptr && font != nullptr)
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

std::string ControlText(HWND control) {
    // One more than the length, for the closing null; an empty text still gets a buffer of one
    // character.
    std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1);
    const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    // Uses the number of characters really copied, as the length asked for beforehand may be too
    // high.
    return FromWide(std::wstring_view(text.data(), static_cast<std::size_t>(length)));
}

void SetControlText(HWND control, const std::string& text) {
    SetWindowTextW(control, ToWide(text).c_str());
}

// Changes only the width; position and height stay.
void FitWidthToText(HWND label) {
    const std::wstring text = ToWide(ControlText(label));
    const HDC dc = GetDC(label);
    // A fresh device context has the system font selected, so the label's own font must go in
    // first or the width would be measured wrongly.
    const HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    const RECT place = PlaceInParent(label);
    SetWindowPos(label, nullptr, 0, 0, size.cx, place.bottom - place.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT PlaceInParent(HWND control) {
    RECT place;
    GetWindowRect(control, &place);
    // Passing no source window means screen coordinates; the rectangle is converted as its two
    // corner points.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

void CentreOnDesktop(HWND window) {
    // The primary monitor's own work area: the desktop's may be that of another display.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor))
        return;
    const RECT area = monitor.rcWork;
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // In a work area of 1920 x 1040 starting at 0,0, a window of 400 x 200 lands at 760,420.
    // SWP_NOSIZE makes the two zeros for the size count for nothing.
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Draws the tick or the cross twice, once as mask and once in colour, and joins both into an icon.
// The caller owns the icon and must destroy it.
HICON MakeGlyph(Glyph glyph) {
    const int size = Scale(16);
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would yield another one.
    const HBITMAP colour = CreateCompatibleBitmap(screen, size, size);
    const HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    // The mask is white where the button shows through, the colour black there.
    const auto draw = [&](HBITMAP bitmap, COLORREF ground, COLORREF ink) {
        const HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        const RECT all{0, 0, size, size};
        const HBRUSH brush = CreateSolidBrush(ground);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        const HPEN pen = CreatePen(PS_SOLID, Scale(3), ink);
        const HGDIOBJ oldPen = SelectObject(dc, pen);
        if (glyph == Glyph::Ok) {
            const POINT tick[] = {{Scale(2), Scale(8)}, {Scale(6), Scale(12)}, {Scale(13), Scale(3)}};
            Polyline(dc, tick, 3);
        } else {
            MoveToEx(dc, Scale(4), Scale(4), nullptr);
            LineTo(dc, Scale(12), Scale(12));
            MoveToEx(dc, Scale(12), Scale(4), nullptr);
            LineTo(dc, Scale(4), Scale(12));
        }
        // The old objects go back in before the pen is deleted and the bitmap is used, as GDI
        // objects must not be selected then.
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        SelectObject(dc, oldBitmap);
    };
    draw(mask, RGB(255, 255, 255), RGB(0, 0, 0));
    draw(colour, RGB(0, 0, 0), glyph == Glyph::Ok ? RGB(0, 128, 0) : RGB(192, 0, 0));
    ICONINFO info{TRUE, 0, 0, mask, colour};
    const HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies both bitmaps, so they can go whether or not it succeeded.
    DeleteObject(mask);
    DeleteObject(colour);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return icon;
}

// The button only borrows the icon, so whoever made it must still destroy it.
void SetButtonGlyph(HWND button, HICON glyph) {
    SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(glyph));
}
