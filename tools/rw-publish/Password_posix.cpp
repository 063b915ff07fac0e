/*
 * Gets a password from the environment variable or else from the terminal itself, typed twice when
 * it is to be confirmed. ReadPassword holds one SilentTerminal over both questions; its
 * constructor turns echo off and its destructor brings the old settings back, whichever return is
 * taken.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Password.h"

namespace rw::publish {
namespace {

// The controlling terminal, with echo switched off until this goes.
class SilentTerminal {
  public:
    SilentTerminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {
        if (fd_ < 0 || ::tcgetattr(fd_, &saved_) != 0) return;
        // saved_ stays untouched for the destructor; the copy differs in two flags: typed
        // characters are hidden, the Enter is still shown.
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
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
        // One byte per read, so nothing after the line end is taken away from the next ReadLine. A
        // signal that interrupts the read is no end of input, so the read is tried again.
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

Result<SecretBytes> ReadPassword(const std::string& prompt, bool confirm) {
    // A set variable settles it even when empty: the result is then an empty password, confirm is
    // ignored and no terminal is opened.
    if (const char* fromEnvironment = std::getenv(kPasswordVariable)) {
        SecretBytes password;
        for (const char* c = fromEnvironment; *c; ++c)
            password.push_back(static_cast<std::uint8_t>(*c));
        return password;
    }
    SilentTerminal terminal;
    if (!terminal.IsOpen())
        return Outcome::Failure(std::string("no terminal to ask for the password: set ") +
                                kPasswordVariable + " or use a key without a password");
    SecretBytes password;
    terminal.Write(prompt + ": ");
    if (!terminal.ReadLine(password)) return Outcome::Failure("no password was typed");
    if (confirm) {
        SecretBytes again;
        terminal.Write("Password (again): ");
        if (!terminal.ReadLine(again)) return Outcome::Failure("no password was typed");
        if (!(password == again)) return Outcome::Failure("the two passwords differ");
    }
    return password;
}

}  // namespace rw::publish
