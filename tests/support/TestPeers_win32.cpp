// The test peers' processes and sockets for a Windows test under Wine. Wine starts a Linux
// program that CreateProcessW names, but hands back no handle to wait for it or to end it,
// and passes none of the caller's standard handles on; so every peer is started through
// peer_leash.py, which keeps the peer's output in files and ends the peer once the test
// lets go of the leash socket, or ends without letting go.
#include "TestPeers.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "WaitUntil.h"

namespace {

// Bounds a leash that the test never lets go of, should the test hang.
constexpr const char* kLeashLifetimeSeconds = "900";

void StartSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("no sockets");
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::wstring Widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// The Windows path of a Unix path: Wine's drive Z: is the Unix root.
std::wstring WindowsPathOf(std::string unixPath) {
    std::replace(unixPath.begin(), unixPath.end(), '/', '\\');
    return L"Z:" + Widen(unixPath);
}

// One argument of a command line, quoted as the Windows rules read it back.
std::wstring Quoted(const std::string& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : Widen(argument)) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

std::string PeerPath(const std::filesystem::path& path) {
    using Translate = char*(CDECL*)(LPCWSTR);
    static const auto translate = reinterpret_cast<Translate>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!translate) throw std::runtime_error("the peers of the Windows tests need Wine");
    char* unixPath = translate(std::filesystem::absolute(path).wstring().c_str());
    if (!unixPath) throw std::runtime_error("no Unix path for " + path.string());
    std::string result(unixPath);
    HeapFree(GetProcessHeap(), 0, unixPath);
    return result;
}

std::string FindProgram(const std::string& name) {
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = folder + name;
        if (GetFileAttributesW(WindowsPathOf(path).c_str()) != INVALID_FILE_ATTRIBUTES) return path;
    }
    throw std::runtime_error(name + " is not installed");
}

int FreeLoopbackPort() {
    StartSockets();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    const bool bound =
        s != INVALID_SOCKET &&
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (s != INVALID_SOCKET) closesocket(s);
    if (!bound) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

namespace {

// A connection to a loopback port; INVALID_SOCKET when none is made.
SOCKET Connect(int port) {
    StartSockets();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    if (s != INVALID_SOCKET &&
        connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

bool WaitForPort(int port) {
    return WaitUntil(
        [port] {
            const SOCKET s = Connect(port);
            if (s == INVALID_SOCKET) return false;
            closesocket(s);
            return true;
        },
        std::chrono::seconds(5));
}

struct ChildProcess::Running {
    TempDir folder;  // the leash's port and the peer's output
    SOCKET leash = INVALID_SOCKET;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool)
    : running_(std::make_unique<Running>()) {
    const std::string python = FindProgram("python3");
    std::wstring commandLine = Quoted(python) + L" " + Quoted(RW_PEER_LEASH) + L" " +
                               Quoted(PeerPath(running_->folder.Path())) + L" " +
                               Quoted(kLeashLifetimeSeconds);
    for (const std::string& argument : argv) commandLine += L" " + Quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(WindowsPathOf(python).c_str(), commandLine.data(), nullptr, nullptr,
                        FALSE, 0, nullptr, nullptr, &startup, &started))
        throw std::runtime_error("cannot start " + argv.at(0));
    if (started.hProcess) CloseHandle(started.hProcess);
    if (started.hThread) CloseHandle(started.hThread);

    const std::string portFile = running_->folder / "leash";
    std::string port;
    WaitUntil([&] { return !(port = ReadFile(portFile)).empty(); });
    if (port.empty() || (running_->leash = Connect(std::atoi(port.c_str()))) == INVALID_SOCKET)
        throw std::runtime_error("cannot start " + argv.at(0) + ": " +
                                 ReadFile(running_->folder / "stderr"));
}

// Lets go of the leash and waits until the leash has ended the peer and itself.
ChildProcess::~ChildProcess() {
    shutdown(running_->leash, SD_SEND);
    DWORD patience = 5000;
    setsockopt(running_->leash, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience),
               sizeof patience);
    char byte;
    while (recv(running_->leash, &byte, 1, 0) > 0) {
    }
    closesocket(running_->leash);
}

int ChildProcess::StdoutFd() const { return -1; }

// The leash ends, and closes its end, once the peer has ended.
bool ChildProcess::WaitForEnd(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (char byte;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        const DWORD wait = static_cast<DWORD>(left.count());
        setsockopt(running_->leash, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait),
                   sizeof wait);
        const int got = recv(running_->leash, &byte, 1, 0);
        if (got == 0) return true;
        if (got < 0) return WSAGetLastError() != WSAETIMEDOUT;
    }
}

std::string ChildProcess::FirstStdoutLine(std::chrono::milliseconds patience) {
    const std::string stdoutFile = running_->folder / "stdout";
    std::string text;
    WaitUntil([&] { return (text = ReadFile(stdoutFile)).find('\n') != std::string::npos; },
              patience);
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(0, end);
}

// Name lookups of the Windows build go through Wine to the Linux resolver, which a test cannot
// point elsewhere from inside Wine.
std::optional<bool> RunWithSilentNameServer(
    const std::function<bool(const std::function<bool()>& queried)>&) {
    return std::nullopt;
}

bool XvfbServer::Installed() { return false; }

XvfbServer::XvfbServer()
    : process_([]() -> std::vector<std::string> {
          throw std::runtime_error("Xvfb is not for Windows tests");
      }()) {}
