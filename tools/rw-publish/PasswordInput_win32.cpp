#include <windows.h>

#include "PasswordInput.h"
#include "platform/WideText.h"

namespace rw::publish {
namespace {

// Shows text to the publisher on standard error: as wide text on a console, which would show
// UTF-8 bytes in its own code page, as bytes elsewhere.
void Show(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(error, &mode)) {
        const std::wstring wide = ToWide(text);
        WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

// Appends the UTF-8 form of the wide characters to line, leaving no copy behind.
void AppendUtf8(std::wstring& wide, SecretBytes& line) {
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    SecretBytes utf8(static_cast<std::size_t>(length > 0 ? length : 0));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, reinterpret_cast<char*>(utf8.data()), length,
                        nullptr, nullptr);
    for (std::size_t i = 0; i < utf8.size(); ++i) line.push_back(utf8.data()[i]);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
}

// The console's input with echo off until this goes. One line at a time as the console
// delivers it: the typed text in UTF-16, which becomes UTF-8 as on Linux, so a key opens
// with the same password on both.
class SilentConsole {
  public:
    SilentConsole(HANDLE input, DWORD mode) : input_(input), saved_(mode) {
        SetConsoleMode(input_, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                                   ENABLE_PROCESSED_INPUT);
    }
    ~SilentConsole() { SetConsoleMode(input_, saved_); }
    SilentConsole(const SilentConsole&) = delete;
    SilentConsole& operator=(const SilentConsole&) = delete;

    bool ReadLine(SecretBytes& line) const {
        std::wstring typed;
        typed.reserve(1024);  // typed by hand: it never grows, so no copy is left behind
        bool ended = false;
        while (!ended && typed.size() < typed.capacity()) {
            wchar_t c = 0;
            DWORD read = 0;
            if (!ReadConsoleW(input_, &c, 1, &read, nullptr) || read == 0) break;
            if (c == L'\n')
                ended = true;
            else if (c != L'\r')
                typed.push_back(c);
        }
        // The Enter that ended the line was not echoed either.
        Show("\n");
        AppendUtf8(typed, line);
        return ended;
    }

  private:
    HANDLE input_;
    DWORD saved_;
};

// One line from a pipe or a file; the last may lack its end.
bool ReadPipedLine(HANDLE input, SecretBytes& line) {
    bool any = false;
    while (true) {
        char c = 0;
        DWORD read = 0;
        if (!ReadFile(input, &c, 1, &read, nullptr) || read == 0) return any;
        any = true;
        if (c == '\n') return true;
        if (c != '\r') line.push_back(static_cast<std::uint8_t>(c));
    }
}

}  // namespace

PasswordInputFault AskSilently(const std::vector<std::string>& prompts,
                               std::vector<SecretBytes>& lines) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return PasswordInputFault::NowhereToAsk;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
        const SilentConsole console(input, mode);
        for (const std::string& prompt : prompts) {
            Show(prompt);
            if (!console.ReadLine(lines.emplace_back())) return PasswordInputFault::NothingTyped;
        }
        return PasswordInputFault::None;
    }
    for (const std::string& prompt : prompts) {
        Show(prompt);
        if (!ReadPipedLine(input, lines.emplace_back())) return PasswordInputFault::NothingTyped;
    }
    return PasswordInputFault::None;
}

std::optional<SecretBytes> SecretFromEnvironment(const char* name) {
    // The wide environment, so a password outside ASCII arrives as the same UTF-8 as on Linux.
    std::wstring value;
    const std::wstring wideName = ToWide(name);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) return std::nullopt;
    value.resize(size);
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    SecretBytes secret;
    AppendUtf8(value, secret);
    return secret;
}

}  // namespace rw::publish
