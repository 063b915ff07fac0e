// The base of the native windows: one window class for all of them, the window procedure
// handed to the object that owns the window, a background colour that the window and its
// static controls share, and the handle freed with the object.
//
// Main thread only.
#pragma once

#include <windows.h>

#include <map>
#include <string>

class NativeWindow {
  public:
    NativeWindow() = default;
    // Destroys the window if it still exists.
    virtual ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    HWND Handle() const { return handle_; }

    // Paints the static control `control` on `colour` instead of the window's background.
    void SetControlColour(HWND control, COLORREF colour);

  protected:
    // Makes the window. A top-level window (no WS_CHILD in `style`) gets a client area of
    // `width` x `height` at 96 dpi, scaled to the screen's; a child window is placed at
    // `left`, `top` of its parent. Throws std::runtime_error when the system refuses.
    void Create(DWORD exStyle, DWORD style, const std::string& title, HWND parent, int left,
                int top, int width, int height, COLORREF background);

    // Every message of the window; the default handles the background and the colours of
    // static controls and passes the rest on.
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The brush a static control child is painted with; the window's own by default.
    virtual HBRUSH ControlBrush(HWND control, HDC dc);

    HBRUSH BackgroundBrush() const { return background_; }
    COLORREF BackgroundColour() const { return colour_; }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND handle_ = nullptr;
    HBRUSH background_ = nullptr;
    std::map<HWND, std::pair<COLORREF, HBRUSH>> controlColours_;
    COLORREF colour_ = 0;
};

// A plain child area painted in one colour with a one-pixel black frame, on which other
// controls stand: the header of the release dialog, the frame of the wait window.
class FramedPanel : public NativeWindow {
  public:
    FramedPanel(HWND parent, int left, int top, int width, int height, COLORREF colour);

  protected:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
};
