/*
 * Reads secrets on Linux from the environment or from the controlling terminal, which still works
 * when standard input is redirected. AskSilently keeps one SilentTerminal for all its prompts, so
 * echo goes off once before the first and comes back when the object goes, whichever return is
 * taken.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "PasswordInput.h"

namespace rw::publish {
namespace {

// The controlling terminal, with echo switched off until this goes.
class SilentTerminal {
  public:
    SilentTerminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {
        if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The line end still shows, so what is printed next starts on a line of its own.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH drops what was typed before echo went off. restore_ turns true only here, so
        // the destructor puts back only settings that were read and replaced.
        restore_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~SilentTerminal() {
        if (restore_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
        if (fd_ >= 0) ::close(fd_);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Write(const std::string& text) const {
        [[maybe_unused]] const ssize_t ignored = ::write(fd_, text.data(), text.size());
    }
    // One line without its end; false when the terminal closed first.
    bool ReadLine(SecretBytes& line) const {
        while (true) {
            char c = 0;
            const ssize_t n = ::read(fd_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (c == '\n' || c == '\r') return true;
            line.push_back(static_cast<std::uint8_t>(c));
        }
    }

  private:
    int fd_;
    termios saved_{};
    bool restore_ = false;
};

}  // namespace

PasswordInputFault AskSilently(const std::vector<std::string>& prompts,
                               std::vector<SecretBytes>& lines) {
    SilentTerminal terminal;
    if (!terminal.IsOpen()) return PasswordInputFault::NowhereToAsk;
    for (const std::string& prompt : prompts) {
        terminal.Write(prompt);
        // The line is filled in place, so on failure lines still ends with whatever arrived before
        // the input closed.
        if (!terminal.ReadLine(lines.emplace_back())) return PasswordInputFault::NothingTyped;
    }
    return PasswordInputFault::None;
}

std::optional<SecretBytes> SecretFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    // Set but empty is not unset: it gives an empty secret, not nullopt.
    if (!value) return std::nullopt;
    SecretBytes secret;
    for (const char* c = value; *c; ++c) secret.push_back(static_cast<std::uint8_t>(*c));
    return secret;
}

}  // namespace rw::publish
