/*
 * Answers from environment variables alone, read afresh at each call; a variable set to nothing
 * counts as unset.
 */
#include "platform/DisplayChoice.h"

#include <cstdlib>

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

std::string_view ToolkitPlatform() {
    const char* value = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = value ? std::string_view(value) : std::string_view();
    // Without a separator the whole value is kept; "wayland;xcb" gives "wayland". The view points
    // into the environment, so changing the variable can invalidate it.
    return chosen.substr(0, chosen.find_first_of(";:"));
}

bool NamesADisplay() {
    const std::string_view plugin = ToolkitPlatform();
    if (plugin == "xcb") return IsSet("DISPLAY");
    if (plugin.starts_with("wayland")) return IsSet("WAYLAND_DISPLAY");
    if (!plugin.empty()) return true;
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}
