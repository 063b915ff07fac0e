// How pkexec's end is read: the program's own status, a refusal, or no one to ask.
#include <gtest/gtest.h>

#include "platform/AdministratorConsentEnd.h"

namespace {

// The exit codes carry most of the meaning: 126 and 127 without a crash are refusals, while 0 and
// 1 are the program's own. No one to ask is a narrower kind of refusal, which takes 127 together
// with error text about an agent; "Not authorized" with the same 127 stays a plain refusal.
TEST(AdministratorConsentEnd, TellsARefusalFromNoOneToAsk) {
    const struct {
        const char* name;
        bool crashed;
        std::int64_t code;
        std::string errors;
        bool refused, noOneToAsk;
    } cases[] = {
        {"ran and installed", false, 0, "", false, false},
        {"ran and failed with its own status", false, 1, "", false, false},
        {"prompt dismissed", false, 126, "", true, false},
        {"not authorised", false, 127,
         "Error executing command as another user: Not authorized\n\n"
         "This incident has been reported.\n",
         true, false},
        {"no agent, and no terminal for a text one", false, 127,
         "Error creating textual authentication agent: Error opening current controlling "
         "terminal for the process (`/dev/tty'): No such device or address\n",
         true, true},
        {"no agent, the text one not answering", false, 127,
         "Error executing command as another user: No authentication agent found.\n", true, true},
        {"a dismissed prompt that mentions an agent is still a refusal", false, 126,
         "No authentication agent found", true, false},
        {"a crash with signal 127's number is no refusal", true, 127,
         "No authentication agent found", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The crash flag outranks code and text: the last row has 127 and the agent message, yet
        // neither answer may be true.
        const TConsentedEnd end = ReadPkexecEnd(c.crashed, c.code, c.errors);
        EXPECT_EQ(end.Refused, c.refused);
        EXPECT_EQ(end.NoOneToAsk, c.noOneToAsk);
        // The raw end has to come through unchanged beside the two answers, so that a status of 1
        // can still be told from 0.
        EXPECT_EQ(end.Crashed, c.crashed);
        EXPECT_EQ(end.Code, c.code);
    }
}

}  // namespace
