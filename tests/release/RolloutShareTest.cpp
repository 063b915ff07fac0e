// The share a release is offered to, signed in its action list's trusted comment.

#include "release/RolloutShare.h"

#include <gtest/gtest.h>

#include "ReleaseFixtures.h"

namespace {

using test::MinisignKey;

// A comment without a rollout field means 100 percent. A field that is present must be a whole
// number from 0 to 100: 0 is accepted, while 101, an empty value, a sign, a fraction, the padded
// 0010 and a leading space are faults.
TEST(RolloutShareOfComment, ReadsTheFieldOrMeansEveryone) {
    struct Case {
        std::string comment;
        int percent;
        bool fault;
    };
    for (const Case& c : {
             Case{"app:A\tversion:1.1\tactionlist", 100, false},
             Case{"app:A\tversion:1.1\trollout:0\tactionlist", 0, false},
             Case{"app:A\tversion:1.1\trollout:1\tactionlist", 1, false},
             Case{"rollout:99", 99, false},
             Case{"rollout:100", 100, false},
             Case{"rollout:101", 0, true},
             Case{"rollout:", 0, true},
             Case{"rollout:-1", 0, true},
             Case{"rollout:10.5", 0, true},
             Case{"rollout:0010", 0, true},
             Case{"rollout: 10", 0, true},
         }) {
        const RolloutShare share = RolloutShareOfComment(c.comment);
        EXPECT_EQ(!share.Fault.empty(), c.fault) << c.comment << ": " << share.Fault;
        // The percentage is compared only when the comment was accepted, so the 0 in the faulty
        // rows is a filler that is not checked.
        if (!c.fault) {
            EXPECT_EQ(share.Percent, c.percent) << c.comment;
        }
    }
}

// A comment without a channel field counts as stable, which both the stable and the beta channel
// take. A beta release is refused on stable, and an alpha release is refused on beta.
TEST(ChannelFault, StableTakesStableAndAChannelItsOwnAndStable) {
    struct Case {
        std::string comment;
        std::string channel;
        bool fault;
    };
    for (const Case& c : {
             Case{"app:A\tactionlist", "stable", false},
             Case{"app:A\tchannel:stable", "stable", false},
             Case{"app:A\tchannel:beta", "stable", true},
             Case{"app:A\tactionlist", "beta", false},
             Case{"app:A\tchannel:beta", "beta", false},
             Case{"app:A\tchannel:alpha", "beta", true},
         })
        EXPECT_EQ(!ChannelFault(c.comment, c.channel).empty(), c.fault)
            << c.comment << " for " << c.channel;
}

// The two keys are made once and shared by the tests of the suite, while each test gets a folder
// of its own for the list it signs.
class SignedRolloutShareTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        publisher_ = new MinisignKey;
        other_ = new MinisignKey;
    }
    // Runs after the last test of the suite, as the tests reach both keys through the static
    // pointers.
    static void TearDownTestSuite() {
        delete publisher_;
        delete other_;
    }
    // The signature file of an action list signed with `comment`.
    std::string SignedList(const std::string& comment, const MinisignKey& key = *publisher_) {
        // A second call in the same test signs the same path again, so callers keep the returned
        // text, not the file.
        const std::string path = dir_ / "request3.ini";
        WriteFile(path, "[actions]\n");
        key.Sign(path, false, comment);
        return ReadFile(path + ".minisig");
    }
    // Edits the signature's text without signing it again. The first occurrence of `from` is
    // replaced, and it must be there: otherwise find gives npos and replace throws
    // std::out_of_range.
    static std::string WithComment(std::string signature, const std::string& from,
                                   const std::string& to) {
        signature.replace(signature.find(from), from.size(), to);
        return signature;
    }

    // SignedList's default key dereferences this pointer at each call, not when the class is
    // defined, so it is valid once SetUpTestSuite has run.
    static MinisignKey* publisher_;
    static MinisignKey* other_;
    TempDir dir_;
};

MinisignKey* SignedRolloutShareTest::publisher_ = nullptr;
MinisignKey* SignedRolloutShareTest::other_ = nullptr;

// The signature, application, version and channel all match here, so the share comes through
// unchanged.
TEST_F(SignedRolloutShareTest, TheSignedShareHolds) {
    const std::string signature = SignedList("app:A\tversion:1.1\trollout:10\tactionlist");
    const RolloutShare share = SignedRolloutShare(signature, "A", "1.1", "stable", publisher_->PublicKey());
    EXPECT_EQ(share.Fault, "");
    EXPECT_EQ(share.Percent, 10);
}

TEST_F(SignedRolloutShareTest, AListSignedBeforeRolloutsIsForEveryone) {
    const std::string signature = SignedList("app:A\tversion:1.1\tactionlist");
    const RolloutShare share = SignedRolloutShare(signature, "A", "1.1", "stable", publisher_->PublicKey());
    EXPECT_EQ(share.Fault, "");
    EXPECT_EQ(share.Percent, 100);
}

// Each row must fail for its own reason. Two rows change the signed text, and the others carry a
// different version, key or kind of comment, or no signature at all.
TEST_F(SignedRolloutShareTest, AlteredStrippedOrForeignSharesAreRefused) {
    const std::string signed10 = SignedList("app:A\tversion:1.1\trollout:10\tactionlist");
    struct Case {
        const char* what;
        std::string signature;
        std::string version;
        std::string expected;  // part of the fault
    };
    // Raising the share from 10 to 100 and removing the field both break the signature. Removal
    // matters because a missing field would otherwise mean everyone. The row for another release
    // leaves the signature intact and asks for 1.2 instead of 1.1.
    for (const Case& c : {
             Case{"raised", WithComment(signed10, "rollout:10", "rollout:100"), "1.1",
                  "does not verify"},
             Case{"stripped", WithComment(signed10, "\trollout:10", ""), "1.1",
                  "does not verify"},
             Case{"another release's", signed10, "1.2", "not \"1.2\""},
             Case{"another key's",
                  SignedList("app:A\tversion:1.1\trollout:100\tactionlist", *other_), "1.1",
                  "does not trust"},
             Case{"an archive's", SignedList("app:A\tversion:1.1\tfile:a.zip"), "1.1",
                  "not signed as an action list"},
             Case{"malformed", "not a signature", "1.1", "malformed"},
         }) {
        const RolloutShare share =
            SignedRolloutShare(c.signature, "A", c.version, "stable", publisher_->PublicKey());
        EXPECT_NE(share.Fault.find(c.expected), std::string::npos) << c.what << ": " << share.Fault;
    }
}

}  // namespace
