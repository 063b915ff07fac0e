#include "gui/win32/RichText.h"

#include <richedit.h>

#include <algorithm>

#include "gui/win32/Controls.h"
#include "platform/CodePage.h"
#include "platform/WideText.h"

namespace {

// Bodies are cut at about this many characters; far more than a description needs, and the
// control's default of 32K would cut ordinary long ones.
constexpr LPARAM kTextLimit = 4 * 1024 * 1024;

// The bytes a stream-in reads, handed out in the pieces the control asks for.
struct StreamSource {
    std::string_view bytes;
};

DWORD CALLBACK ReadSource(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
    auto* source = reinterpret_cast<StreamSource*>(cookie);
    const std::size_t count =
        std::min<std::size_t>(source->bytes.size(), static_cast<std::size_t>(wanted));
    std::copy_n(source->bytes.data(), count, buffer);
    source->bytes.remove_prefix(count);
    *given = static_cast<LONG>(count);
    return 0;
}

void StreamIn(HWND box, std::string_view bytes, WPARAM format) {
    StreamSource source{bytes};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = &ReadSource;
    SendMessageW(box, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
}

// Every effect off and the colour the system's, in the font the box was made with: the
// control otherwise keeps the format of the last character it held (a bold one, after an
// RTF body that ends in bold) for whatever comes next.
void ClearCharacterFormat(HWND box, HFONT font) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_COLOR |
                    CFM_BACKCOLOR | CFM_PROTECTED | CFM_LINK | CFM_SUBSCRIPT | CFM_SMALLCAPS;
    format.dwEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
    if (font != nullptr) {
        LOGFONTW logical{};
        if (GetObjectW(font, sizeof logical, &logical) != 0) {
            format.dwMask |= CFM_FACE | CFM_SIZE | CFM_CHARSET;
            lstrcpynW(format.szFaceName, logical.lfFaceName, LF_FACESIZE);
            format.bCharSet = logical.lfCharSet;
            format.bPitchAndFamily = logical.lfPitchAndFamily;
            // Twips from the pixel height at the screen's dpi.
            const int pixels = logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight;
            format.yHeight = MulDiv(pixels, 1440, Scale(96));
        }
    }
    SendMessageW(box, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    SendMessageW(box, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

void Clear(HWND box) { SetWindowTextW(box, L""); }

HFONT BoxFont(HWND box) { return reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)); }

void ShowPlain(HWND box, const std::string& utf8) {
    const std::wstring wide = ToWide(utf8);
    StreamIn(box,
             std::string_view(reinterpret_cast<const char*>(wide.data()),
                              wide.size() * sizeof(wchar_t)),
             SF_TEXT | SF_UNICODE);
}

}  // namespace

bool LoadRichEditLibrary() {
    static const bool loaded = LoadLibraryW(L"Msftedit.dll") != nullptr;
    return loaded;
}

HWND MakeRichTextBox(HWND parent, int id, int left, int top, int width, int height,
                     HFONT font) {
    if (!LoadRichEditLibrary()) return nullptr;
    const HWND box = MakeControl(parent, MSFTEDIT_CLASS, "",
                                 WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE |
                                     ES_READONLY | ES_AUTOVSCROLL | ES_NOHIDESEL |
                                     ES_DISABLENOSCROLL,
                                 id, left, top, width, height, font);
    if (box == nullptr) return nullptr;
    SendMessageW(box, EM_EXLIMITTEXT, 0, kTextLimit);
    ClearCharacterFormat(box, font);
    return box;
}

void LoadRichText(HWND box, std::string_view body) {
    Clear(box);
    ClearCharacterFormat(box, BoxFont(box));
    if (body.empty()) return;
    if (body.starts_with("{\\rtf")) {
        StreamIn(box, body, SF_RTF);
    } else {
        ShowPlain(box, TextBodyToUtf8(body));
    }
    SendMessageW(box, EM_SETSEL, 0, 0);
    SendMessageW(box, EM_SCROLLCARET, 0, 0);
}

void ShowPlainStatus(HWND box, const std::string& text, HFONT fixedFont) {
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont), FALSE);
    Clear(box);
    ClearCharacterFormat(box, fixedFont);
    ShowPlain(box, text);
    UpdateWindow(box);
}

std::string RichTextOf(HWND box) {
    GETTEXTLENGTHEX length{GTL_DEFAULT | GTL_NUMCHARS, 1200};
    const auto count = SendMessageW(box, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    std::wstring text(static_cast<std::size_t>(count) + 1, L'\0');
    GETTEXTEX get{};
    get.cb = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    get.flags = GT_DEFAULT;
    get.codepage = 1200;
    const auto copied = SendMessageW(box, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                     reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return FromWide(text);
}
