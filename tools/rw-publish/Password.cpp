/*
 * Takes a password from the environment or, failing that, from AskSilently, and turns each way of
 * asking in vain into a message the publisher can act on.
 */
#include "Password.h"

#include <vector>

#include "PasswordInput.h"

namespace rw::publish {

Result<SecretBytes> ReadPassword(const std::string& prompt, bool confirm) {
    if (auto fromEnvironment = SecretFromEnvironment(kPasswordVariable))
        return std::move(*fromEnvironment);
    std::vector<std::string> prompts = {prompt + ": "};
    if (confirm) prompts.emplace_back("Password (again): ");
    std::vector<SecretBytes> lines;
    switch (AskSilently(prompts, lines)) {
        case PasswordInputFault::NowhereToAsk:
            return Outcome::Failure(std::string("no terminal to ask for the password: set ") +
                                    kPasswordVariable + " or use a key without a password");
        case PasswordInputFault::NothingTyped:
            return Outcome::Failure("no password was typed");
        case PasswordInputFault::None:
            break;
    }
    // AskSilently returned None, so lines holds one entry per prompt; lines[1] is there exactly
    // when confirm added the second prompt.
    if (confirm && !(lines[0] == lines[1])) return Outcome::Failure("the two passwords differ");
    return std::move(lines[0]);
}

}  // namespace rw::publish
