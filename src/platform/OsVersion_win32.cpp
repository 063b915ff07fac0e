#include "platform/OsVersion.h"

#include <windows.h>

#include "platform/WideText.h"

std::optional<TOsVersion> QueryOsVersion() {
    // GetVersionExW tells a program without a manifest an old version: ask ntdll for the
    // real one, as the system itself does.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto call = ntdll ? reinterpret_cast<RtlGetVersionCall>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                            : nullptr;
    if (call == nullptr || call(&info) != 0) return std::nullopt;
    TOsVersion version;
    version.platformId = info.dwPlatformId;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.servicePack = FromWide(info.szCSDVersion);
    return version;
}
