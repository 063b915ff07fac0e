#include "platform/DisplayProbe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// Connects as the toolkit's X plugin does, so a server that refuses us (authorisation)
// counts as no display.
bool XServerAnswers() {
    if (Environment("DISPLAY").empty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);  // also for a connection in error, which xcb allocates
    return answers;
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
    // The toolkit's platform choice: a list separated by ";", arguments after ":".
    const std::string_view chosen = Environment("QT_QPA_PLATFORM");
    const std::string_view plugin = chosen.substr(0, chosen.find_first_of(";:"));
    if (plugin == "xcb") return XServerAnswers();
    if (plugin.starts_with("wayland")) return WaylandCompositorAnswers();
    if (!plugin.empty()) return true;
    return XServerAnswers() || WaylandCompositorAnswers();
}
