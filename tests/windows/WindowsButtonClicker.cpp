// Test helper: clicks a button of a running program's window, as a user would. Usage:
//   win_button_clicker "WINDOW TITLE" "BUTTON CAPTION" [SECONDS]
// Waits up to SECONDS (default 60) for a visible top-level window of that title holding a
// visible, enabled button of that caption, then posts the button's click to the window and
// ends with 0; ends with 1 when none came. Posting returns at once, even when the click
// starts a long piece of work.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
    const wchar_t* caption;
    HWND button = nullptr;
};

BOOL CALLBACK FindButton(HWND child, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    wchar_t className[32];
    wchar_t text[256];
    GetClassNameW(child, className, 32);
    GetWindowTextW(child, text, 256);
    if (lstrcmpiW(className, L"Button") == 0 && lstrcmpW(text, search->caption) == 0 &&
        IsWindowVisible(child) && IsWindowEnabled(child)) {
        search->button = child;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: win_button_clicker TITLE CAPTION [SECONDS]\n");
        return 2;
    }
    const int seconds = argc > 3 ? _wtoi(argv[3]) : 60;
    for (int tenth = 0; tenth < seconds * 10; ++tenth) {
        const HWND window = FindWindowW(nullptr, argv[1]);
        if (window != nullptr && IsWindowVisible(window) && IsWindowEnabled(window)) {
            Search search{argv[2]};
            EnumChildWindows(window, &FindButton, reinterpret_cast<LPARAM>(&search));
            if (search.button != nullptr) {
                const auto id = GetDlgCtrlID(search.button);
                PostMessageW(GetParent(search.button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(search.button));
                return 0;
            }
        }
        Sleep(100);
    }
    return 1;
}
