// Test helper: clicks a button of a running program's window, as a user would. Usage:
//   win_button_clicker "WINDOW TITLE" "BUTTON CAPTION" [SECONDS]
// Waits up to SECONDS (default 60) for a visible, enabled top-level window of that title
// holding a visible, enabled button of that caption, then posts the button's click to the
// window, prints the window's static texts (a message box's question) one a line, and ends
// with 0; ends with 1 when none came. A caption matches without its mnemonic marks ("Yes"
// clicks a message box's "&Yes"). Posting returns at once, even when the click starts a long
// piece of work.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring WithoutMnemonics(const wchar_t* text) {
    std::wstring plain;
    for (const wchar_t* c = text; *c != L'\0'; ++c)
        if (*c != L'&' || c[1] == L'&') plain += *c == L'&' ? *++c : *c;
    return plain;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024];
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64];
    GetClassNameW(window, name, 64);
    return name;
}

struct Search {
    const wchar_t* title;
    const wchar_t* caption;
    HWND window = nullptr;
    HWND button = nullptr;
};

BOOL CALLBACK FindButton(HWND child, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (lstrcmpiW(ClassOf(child).c_str(), L"Button") == 0 &&
        WithoutMnemonics(TextOf(child).c_str()) == WithoutMnemonics(search->caption) &&
        IsWindowVisible(child) && IsWindowEnabled(child)) {
        search->button = child;
        return FALSE;
    }
    return TRUE;
}

// Every top-level window of the title is looked at: a hidden one of the same title (a
// program's helper window) must not hide the one shown.
BOOL CALLBACK FindWindowWithButton(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (TextOf(window) != search->title || !IsWindowVisible(window) || !IsWindowEnabled(window))
        return TRUE;
    EnumChildWindows(window, &FindButton, parameter);
    if (search->button == nullptr) return TRUE;
    search->window = window;
    return FALSE;
}

BOOL CALLBACK PrintStaticText(HWND child, LPARAM) {
    const std::wstring text = TextOf(child);
    if (lstrcmpiW(ClassOf(child).c_str(), L"Static") != 0 || text.empty()) return TRUE;
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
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
        Search search{argv[1], argv[2]};
        EnumWindows(&FindWindowWithButton, reinterpret_cast<LPARAM>(&search));
        if (search.button != nullptr) {
            EnumChildWindows(search.window, &PrintStaticText, 0);
            std::fflush(stdout);
            const auto id = GetDlgCtrlID(search.button);
            PostMessageW(GetParent(search.button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(search.button));
            return 0;
        }
        Sleep(100);
    }
    return 1;
}
