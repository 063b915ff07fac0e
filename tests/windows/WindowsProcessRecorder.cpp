// Test helper started as the managed application on Windows: appends what it was started
// with (its arguments as the C runtime reads them, its folder and its priority class) to the
// file named by RW_RECORD_FILE, in one write. RW_EXIT_STATUS, when set, is the status it then
// ends with, as a program that cannot start on this system would.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(length > 0 ? length - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
    return out;
}

const char* PriorityName(DWORD priority) {
    switch (priority) {
        case IDLE_PRIORITY_CLASS:
            return "idle";
        case BELOW_NORMAL_PRIORITY_CLASS:
            return "below_normal";
        case NORMAL_PRIORITY_CLASS:
            return "normal";
        case ABOVE_NORMAL_PRIORITY_CLASS:
            return "above_normal";
        case HIGH_PRIORITY_CLASS:
            return "high";
        case REALTIME_PRIORITY_CLASS:
            return "realtime";
    }
    return "unknown";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* target = _wgetenv(L"RW_RECORD_FILE");
    if (target == nullptr) return 2;
    std::string record;
    for (int i = 1; i < argc; ++i) record += "arg=" + Utf8(argv[i]) + "\n";
    wchar_t folder[MAX_PATH];
    if (GetCurrentDirectoryW(MAX_PATH, folder) != 0) record += "cwd=" + Utf8(folder) + "\n";
    record += std::string("priority=") + PriorityName(GetPriorityClass(GetCurrentProcess())) + "\n";
    FILE* out = _wfopen(target, L"ab");
    if (out == nullptr) return 3;
    const bool written = std::fwrite(record.data(), 1, record.size(), out) == record.size();
    if (std::fclose(out) != 0 || !written) return 4;
    const wchar_t* status = _wgetenv(L"RW_EXIT_STATUS");
    return status != nullptr ? _wtoi(status) : 0;
}
