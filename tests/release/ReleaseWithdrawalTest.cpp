// A withdrawal lets an installation go back only when the publisher signed it for that
// installation's version and application; lists signed by the real minisign tool.
#include "release/ReleaseWithdrawal.h"

#include <gtest/gtest.h>

#include "ReleaseFixtures.h"

namespace {

using test::MinisignKey;

// Each row of the table signs the same list and asks WithdrawalFault whether the installation may
// go back to 1.0. An empty answer means it may, and any other text is the reason for the refusal.
TEST(ReleaseWithdrawal, OnlyASignedStatementNamingThisInstallationPasses) {
    const MinisignKey publisher;
    const MinisignKey stranger;
    const TempDir dir;
    const std::string list = "[download]\nfiledir=/demo/releases/1.0\n";
    const std::string path = dir / "request3.ini";
    WriteFile(path, list);
    // The text of the list's signature by `key` with `comment`.
    const auto signedBy = [&](const MinisignKey& key, const std::string& comment) {
        // Every call signs the same path, so the signature is read back as text at once and each
        // table row keeps its own copy.
        key.Sign(path, false, comment);
        return ReadFile(path + ".minisig");
    };
    const std::string good = "timestamp:1\tapp:Demo\tversion:1.0\tactionlist\twithdrawn:1.1";
    std::string altered = signedBy(publisher, good);
    // The 13 is the length of "withdrawn:1.1". Only the signature file's text changes and nothing
    // is signed again, so the comment no longer matches what the publisher signed.
    altered.replace(altered.find("withdrawn:1.1"), 13, "withdrawn:1.2");

    struct Case {
        const char* what;
        std::string signature;
        std::string listBytes;
        std::string installed;
        std::string app;
        const char* fault;  // part of the reason; empty when it passes
    };
    const Case cases[] = {
        {"names this version and app", signedBy(publisher, good), list, "1.1", "Demo", ""},
        {"one of several withdrawn",
         signedBy(publisher, "timestamp:1\tapp:Demo\tversion:1.0\tactionlist\twithdrawn:1.2,1.1"),
         list, "1.1", "Demo", ""},
        {"another version", signedBy(publisher, good), list, "1.2", "Demo", "withdraws 1.1, not 1.2"},
        {"a prefix of the version", signedBy(publisher, good), list, "1.", "Demo", "not 1."},
        {"another app", signedBy(publisher, good), list, "1.1", "Other", "app \"Demo\""},
        {"no withdrawal", signedBy(publisher, "timestamp:1\tapp:Demo\tversion:1.0\tactionlist"),
         list, "1.1", "Demo", "withdraws no release"},
        {"not an action list",
         signedBy(publisher, "file:a.zip\tapp:Demo\tversion:1.0\twithdrawn:1.1"), list, "1.1",
         "Demo", "not signed as an action list"},
        {"altered comment", altered, list, "1.1", "Demo", "the action list"},
        {"altered list", signedBy(publisher, good), list + "[x]\n", "1.1", "Demo",
         "the action list"},
        {"another key", signedBy(stranger, good), list, "1.1", "Demo", "the action list"},
        {"unsigned", "", list, "1.1", "Demo", "the action list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The target version stays "1.0" in every row, the version that the signed comments name.
        // The rows vary the list, the signature, the application and the installed version.
        const std::string fault =
            WithdrawalFault(c.listBytes, c.signature, publisher.PublicKey(), c.app, "1.0",
                            c.installed);
        // A passing row must give exactly the empty string. Searching for an empty part would
        // succeed in any text, so it could not tell a pass from a refusal.
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
    // Without a public key even the good signature must give a reason.
    EXPECT_NE(WithdrawalFault(list, signedBy(publisher, good), "", "Demo", "1.0", "1.1"), "");
}

}  // namespace
