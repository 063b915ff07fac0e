// The secret key's password: RW_PUBLISH_PASSWORD when it is set (build machines), otherwise
// typed by the publisher with echo off (PasswordInput.h says where). Blocks while the
// publisher types.
#pragma once

#include <string>

#include "Outcome.h"
#include "SecretBytes.h"

namespace rw::publish {

inline constexpr const char* kPasswordVariable = "RW_PUBLISH_PASSWORD";

// Asks once with prompt; with confirm, asks again and fails when the two differ. Fails
// when neither the variable nor a place to ask is there.
Result<SecretBytes> ReadPassword(const std::string& prompt, bool confirm);

}  // namespace rw::publish
