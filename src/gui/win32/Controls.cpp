#include "gui/win32/Controls.h"

#include <vector>

#include "platform/WideText.h"

HINSTANCE ProgramInstance() { return GetModuleHandleW(nullptr); }

int Scale(int pixels) {
    static const int dpi = [] {
        const HDC screen = GetDC(nullptr);
        const int value = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen) ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    return MulDiv(pixels, dpi, 96);
}

FontHandle MakeFont(const FontSpec& spec) {
    const DWORD pitch = spec.fixedPitch ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS;
    return FontHandle(CreateFontW(-Scale(spec.pixels), 0, 0, 0, spec.bold ? FW_BOLD : FW_NORMAL,
                                  FALSE, spec.underline, FALSE, DEFAULT_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  pitch, spec.family));
}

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
    std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1);
    const int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    return FromWide(std::wstring_view(text.data(), static_cast<std::size_t>(length)));
}

void SetControlText(HWND control, const std::string& text) {
    SetWindowTextW(control, ToWide(text).c_str());
}

void FitWidthToText(HWND label) {
    const std::wstring text = ToWide(ControlText(label));
    const HDC dc = GetDC(label);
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
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

void CentreOnDesktop(HWND window) {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return;
    RECT frame;
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
