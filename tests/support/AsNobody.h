// Runs a stretch of a test with the effective user and group "nobody" (65534), so that the
// program's access checks answer as they do for a user who does not own the installation.
// The tests run as root, which may take its ids back; elsewhere Active() is false and the
// test skips.
#pragma once

#include <unistd.h>

namespace test {

inline constexpr uid_t kNobody = 65534;

class AsNobody {
  public:
    AsNobody() {
        if (geteuid() != 0) return;
        active_ = setegid(kNobody) == 0 && seteuid(kNobody) == 0;
    }
    ~AsNobody() { Leave(); }
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

    bool Active() const { return active_; }
    // Root again before the scope ends, for the checks that read what nobody may not.
    void Leave() {
        if (!active_) return;
        active_ = false;
        if (seteuid(0) != 0 || setegid(0) != 0) _exit(99);  // a test left as nobody would lie
    }

  private:
    bool active_ = false;
};

}  // namespace test
