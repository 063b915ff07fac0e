/*
 * Checks which folder UserStateFolder returns for different values of XDG_STATE_HOME while HOME
 * stays fixed. A guard object changes each variable for one scope, so the process environment is
 * back as it was when the test ends.
 */
#include "platform/SystemPaths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace {

// Sets an environment variable (or removes it) for one scope, and puts the old value back.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        // The old value is copied before the change, because setenv and unsetenv may invalidate
        // the pointer that getenv returned.
        if (const char* old = ::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Not copied: the name must outlive the guard, as the literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(SystemPathsTest, UserStateFolderFollowsXdgStateHomeOnlyWhenAbsolute) {
    struct Case {
        std::optional<std::string> stateHome;
        std::string folder;
    };
    const Case cases[] = {
        {"/var/state", "/var/state/renew-warden/"},
        {std::nullopt, "/home/u/.local/state/renew-warden/"},
        {"", "/home/u/.local/state/renew-warden/"},
        {"relative/state", "/home/u/.local/state/renew-warden/"},
    };
    const ScopedVariable home("HOME", "/home/u");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stateHome.value_or("(unset)"));
        // Lives for one pass of the loop, so each case is undone before the next is set.
        const ScopedVariable stateHome("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(UserStateFolder(), c.folder);
    }
}

}  // namespace
