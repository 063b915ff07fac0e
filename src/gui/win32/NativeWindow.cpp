/*
 * Ties a window handle to a C++ object, so that messages arrive in a virtual method. Create passes
 * the object to CreateWindowExW; Procedure stores it in the window's user data at WM_NCCREATE and
 * from then on hands messages to HandleMessage. That link is cut from either side: by the
 * destructor, or by WM_NCDESTROY when the window goes first. The brushes belong to the object and
 * last until its destructor.
 */
#include "gui/win32/NativeWindow.h"

#include <stdexcept>

#include "gui/win32/Controls.h"
#include "platform/WideText.h"

namespace {

constexpr const wchar_t* kClassName = L"RenewWardenWindow";

}  // namespace

// The link is cut first, so the messages of the destruction go to DefWindowProcW and not to an
// object whose derived part is already gone. The brushes follow once no window can paint with
// them.
NativeWindow::~NativeWindow() {
    if (handle_ != nullptr) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
    if (background_ != nullptr) DeleteObject(background_);
    for (const auto& [control, colour] : controlColours_) DeleteObject(colour.second);
}

// To be called once per object, as the handle and the brush are simply overwritten. The class is
// registered at the first call; a failure is remembered and makes later calls throw too.
void NativeWindow::Create(DWORD exStyle, DWORD style, const std::string& title, HWND parent,
                          int left, int top, int width, int height, COLORREF background) {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &NativeWindow::Procedure;
        windowClass.hInstance = ProgramInstance();
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.lpszClassName = kClassName;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) throw std::runtime_error("the window class could not be registered");

    colour_ = background;
    background_ = CreateSolidBrush(background);
    RECT frame{0, 0, Scale(width), Scale(height)};
    if ((style & WS_CHILD) == 0) {
        // Grows the client area by the borders and caption, which makes left and top negative.
        // With 3-pixel borders and a 20-pixel caption, 360 x 98 becomes {-3, -23, 363, 101}, a
        // window of 366 x 124.
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        left = CW_USEDEFAULT;
        top = CW_USEDEFAULT;
    } else {
        left = Scale(left);
        top = Scale(top);
    }
    handle_ = CreateWindowExW(exStyle, kClassName, ToWide(title).c_str(), style, left, top,
                              frame.right - frame.left, frame.bottom - frame.top, parent,
                              nullptr, ProgramInstance(), this);
    if (handle_ == nullptr) throw std::runtime_error("a window could not be created");
}

void NativeWindow::SetControlColour(HWND control, COLORREF colour) {
    // A new entry starts with a null brush, so only a replaced colour has one to delete.
    auto& entry = controlColours_[control];
    if (entry.second != nullptr) DeleteObject(entry.second);
    entry = {colour, CreateSolidBrush(colour)};
}

// The text background is set along with the brush, or the letters would stand on boxes of another
// colour. The caller must not delete the brush.
HBRUSH NativeWindow::ControlBrush(HWND control, HDC dc) {
    if (const auto own = controlColours_.find(control); own != controlColours_.end()) {
        SetBkColor(dc, own->second.first);
        return own->second.second;
    }
    SetBkColor(dc, colour_);
    return background_;
}

LRESULT NativeWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        // The window class has no background brush, so DefWindowProcW would leave the area
        // unpainted.
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(handle_, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
            return 1;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            return reinterpret_cast<LRESULT>(
                ControlBrush(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
        default:
            return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

LRESULT CALLBACK NativeWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
    // Runs inside CreateWindowExW, so Handle() already works for the creation messages that
    // follow. Messages before this one find no object and take the default way.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<NativeWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<NativeWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // The window's last message: a null handle_ keeps the destructor from destroying it again.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->handle_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

FramedPanel::FramedPanel(HWND parent, int left, int top, int width, int height,
                         COLORREF colour) {
    Create(WS_EX_CONTROLPARENT, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, "", parent, left, top,
           width, height, colour);
}

LRESULT FramedPanel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        // BeginPaint has the background erased first, so the frame is drawn on top of the fill.
        const HDC dc = BeginPaint(Handle(), &paint);
        RECT client;
        GetClientRect(Handle(), &client);
        FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(Handle(), &paint);
        return 0;
    }
    if (message == WM_COMMAND || message == WM_NOTIFY)  // the controls on it talk to the window
        return SendMessageW(GetParent(Handle()), message, wParam, lParam);
    return NativeWindow::HandleMessage(message, wParam, lParam);
}
