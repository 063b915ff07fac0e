#include "platform/DisplayProbe.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/DisplayChoice.h"

namespace {

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

struct XcbDisconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbDisconnect>;

// A server that hangs up while the connection is set up makes the write raise SIGPIPE, which
// would end the program: the signal is held back on this thread meanwhile and then dropped.
class SigpipeHeldBack {
  public:
    SigpipeHeldBack() {
        sigset_t pipe;
        ::sigemptyset(&pipe);
        ::sigaddset(&pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    }
    ~SigpipeHeldBack() {
        sigset_t pipe;
        ::sigemptyset(&pipe);
        ::sigaddset(&pipe, SIGPIPE);
        const timespec now{};
        while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE || errno == EINTR) {
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeHeldBack(const SigpipeHeldBack&) = delete;
    SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

  private:
    sigset_t previous_;
};

// Connects as the toolkit's X plugin does, so a server that refuses us (authorisation)
// counts as no display. A connection that works is kept until the process ends: an X server
// whose last client leaves starts afresh and refuses connections meanwhile, which would fail
// the toolkit's own connection, made just after.
bool XServerAnswers() {
    if (Environment("DISPLAY").empty()) return false;
    // xcb allocates a connection also when it fails; it must be disconnected all the same.
    XcbConnection connection;
    {
        const SigpipeHeldBack held;
        connection.reset(xcb_connect(nullptr, nullptr));
    }
    if (xcb_connection_has_error(connection.get()) != 0) return false;
    static std::mutex heldMutex;
    static XcbConnection held;
    const std::lock_guard lock(heldMutex);
    held = std::move(connection);
    return true;
}

bool WaylandCompositorAnswers() {
    const std::string_view name = Environment("WAYLAND_DISPLAY");
    if (name.empty()) return false;
    std::string path(name);
    if (!name.starts_with('/')) {
        const std::string_view runtime = Environment("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool answers =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

}  // namespace

bool HasUsableDisplay() {
    const std::string_view plugin = ToolkitPlatform();
    if (plugin == "xcb") return XServerAnswers();
    if (plugin.starts_with("wayland")) return WaylandCompositorAnswers();
    if (!plugin.empty()) return true;
    return XServerAnswers() || WaylandCompositorAnswers();
}
