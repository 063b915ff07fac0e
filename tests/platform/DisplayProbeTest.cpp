// The display choice and probe against what a session may hold: no display at all, displays
// that do not answer, an X server (Xvfb) and a Wayland socket that do.
#include "platform/DisplayProbe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "TempDir.h"
#include "TestPeers.h"
#include "platform/DisplayChoice.h"

namespace {

// Sets the variables a display choice depends on for one test and puts them back after.
class DisplayEnvironment {
  public:
    DisplayEnvironment() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~DisplayEnvironment() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  private:
    static constexpr const char* kNames[] = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                             "XDG_RUNTIME_DIR"};
    std::vector<std::optional<std::string>> saved_;
};

// A listening Unix socket standing in for a Wayland compositor: the probe only connects.
class ListeningSocket {
  public:
    explicit ListeningSocket(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 4), 0);
    }
    ~ListeningSocket() { ::close(fd_); }

  private:
    int fd_ = -1;
};

// What the environment names (no connection made) against what answers.
TEST(DisplayProbe, WithoutAnAnsweringDisplayThereIsNone) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* platform;
        std::string display;
        std::string wayland;
        bool named;
        bool usable;
    };
    const Case cases[] = {
        {"nothing set", nullptr, "", "", false, false},
        {"empty platform", "", "", "", false, false},
        {"X chosen, no server", "xcb", "", "", false, false},
        {"X chosen, only Wayland named", "xcb", "", dir.Path() + "/missing", false, false},
        {"X display that nothing serves", nullptr, ":4711", "", true, false},
        {"Wayland socket that is not there", "wayland", "", dir.Path() + "/missing", true, false},
        {"offscreen needs no display", "offscreen", "", "", true, true},
        {"a list starting with offscreen", "offscreen;xcb", "", "", true, true},
        {"vnc with arguments", "vnc:size=800x600", "", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayEnvironment environment;
        if (c.platform) environment.Set("QT_QPA_PLATFORM", c.platform);
        if (!c.display.empty()) environment.Set("DISPLAY", c.display);
        if (!c.wayland.empty()) environment.Set("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(NamesADisplay(), c.named);
        EXPECT_EQ(HasUsableDisplay(), c.usable);
    }
}

TEST(DisplayProbe, AWaylandCompositorThatAcceptsCounts) {
    TempDir dir;
    const ListeningSocket compositor(dir.Path() + "/wayland-7");
    for (const char* platform : {"", "wayland"}) {
        SCOPED_TRACE(platform);
        DisplayEnvironment environment;
        environment.Set("QT_QPA_PLATFORM", platform);
        environment.Set("XDG_RUNTIME_DIR", dir.Path());
        environment.Set("WAYLAND_DISPLAY", "wayland-7");
        EXPECT_TRUE(HasUsableDisplay());
        environment.Set("WAYLAND_DISPLAY", dir.Path() + "/wayland-7");
        EXPECT_TRUE(HasUsableDisplay());
    }
}

TEST(DisplayProbe, AnXServerThatAcceptsCounts) {
    if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    // The probe must leave Xvfb a client, or the toolkit's connection right after it would
    // meet a server starting afresh.
    const XvfbServer xvfb;

    DisplayEnvironment environment;
    environment.Set("DISPLAY", xvfb.Display());
    for (int connection = 0; connection < 20; ++connection) {
        SCOPED_TRACE(connection);
        environment.Set("QT_QPA_PLATFORM", connection % 2 ? "xcb" : "");
        EXPECT_TRUE(HasUsableDisplay());
    }
}

}  // namespace
