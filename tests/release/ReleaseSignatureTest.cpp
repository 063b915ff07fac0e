// The release authenticity check against keys and signatures made by the real minisign tool.

#include "release/ReleaseSignature.h"

#include <gtest/gtest.h>

#include "ReleaseFixtures.h"

namespace {

using test::MinisignKey;

// Keys are slow to make compared with the checks: one pair of publishers for every case.
class ReleaseSignature : public testing::Test {
  protected:
    // Runs once before the first test of the suite, and the pair is shared from then on. The
    // directory is made anew for each test, so files do not pass from one to the next.
    static void SetUpTestSuite() {
        publisher_ = new MinisignKey;
        other_ = new MinisignKey;
    }
    static void TearDownTestSuite() {
        delete publisher_;
        delete other_;
    }

    // A signed archive of the publisher: pre-hashed by default, or legacy.
    std::string SignedArchive(bool legacy = false) {
        // The path is the same on each call within a test, so a loop gets a whole archive again
        // after an earlier round damaged or removed it.
        const std::string path = dir_ / "release.zip";
        // One line of 100016 bytes without a line break. Columns 500 and 99999, which the failure
        // cases change, both fall on an 'x', the second on the last one.
        WriteFile(path, std::string(100000, 'x') + "release contents");
        publisher_->Sign(path, legacy);
        return path;
    }
    SignatureVerdict Verify(const std::string& path, const std::string& keys) {
        // The second argument is the name that messages use in place of the full path; the
        // signature is looked for at the path plus ".minisig".
        return VerifyReleaseArchive(path, "release.zip", keys);
    }

    static MinisignKey* publisher_;
    static MinisignKey* other_;
    TempDir dir_;
};

MinisignKey* ReleaseSignature::publisher_ = nullptr;
MinisignKey* ReleaseSignature::other_ = nullptr;

// Replaces one character of the file at the given position of the given line.
void ChangeCharacter(const std::string& path, int lineIndex, std::size_t column) {
    std::string text = ReadFile(path);
    std::size_t at = 0;
    for (int i = 0; i < lineIndex; ++i) at = text.find('\n', at) + 1;
    char& c = text[at + column];
    // The character changes whatever it was. 'A' and 'B' are both base64 digits, so a changed
    // signature line still decodes and fails as a mismatch, not as malformed.
    c = c == 'A' ? 'B' : 'A';
    WriteFile(path, text);
}

TEST_F(ReleaseSignature, BothSignatureFormsOfThePublisherPass) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "pre-hashed ED");
        const std::string archive = SignedArchive(legacy);
        const auto parsed = ParseMinisignSignature(ReadFile(archive + ".minisig"));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->Prehashed, !legacy);
        EXPECT_EQ(parsed->TrustedComment, "release");
        const SignatureVerdict verdict = Verify(archive, publisher_->PublicKey());
        EXPECT_TRUE(verdict.Verified) << verdict.Message;
        EXPECT_EQ(verdict.Message, "");
    }
}

TEST_F(ReleaseSignature, AnyOfSeveralConfiguredKeysPasses) {
    const std::string archive = SignedArchive();
    for (const std::string separator : {", ", " ", ",", "\t", " ,  "}) {
        SCOPED_TRACE("separator \"" + separator + "\"");
        EXPECT_TRUE(
            Verify(archive, other_->PublicKey() + separator + publisher_->PublicKey()).Verified);
        // The publisher's key now comes first, with a blank before it and a comma after the last
        // key: empty entries around the separators are skipped.
        EXPECT_TRUE(
            Verify(archive, " " + publisher_->PublicKey() + separator + other_->PublicKey() + ",")
                .Verified);
    }
}

TEST_F(ReleaseSignature, FailuresNameTheArchiveAndSayWhy) {
    struct Case {
        const char* name;
        // Gets the archive's path after signing; a plain function pointer, so the lambdas cannot
        // capture anything.
        void (*spoil)(const std::string& archive);
        bool legacy;
        bool useOtherKey;
        const char* expected;
    };
    const Case cases[] = {
        {"flipped byte in the archive", [](const std::string& a) { ChangeCharacter(a, 0, 500); },
         false, false, "does not match: the archive is damaged or was altered"},
        {"flipped byte in the archive, legacy",
         [](const std::string& a) { ChangeCharacter(a, 0, 99999); }, true, false, "does not match"},
        {"flipped byte in the signature",
         [](const std::string& a) { ChangeCharacter(a + ".minisig", 1, 60); }, false, false,
         "does not match"},
        {"changed trusted comment",
         [](const std::string& a) { ChangeCharacter(a + ".minisig", 2, 18); }, false, false,
         "trusted comment of the signature of \"release.zip\" does not verify"},
        {"flipped byte in the trusted comment's signature",
         [](const std::string& a) { ChangeCharacter(a + ".minisig", 3, 20); }, true, false,
         "trusted comment of the signature of \"release.zip\" does not verify"},
        {"signature by another key", [](const std::string&) {}, false, true,
         "which is not a configured publisher key"},
        {"missing signature", [](const std::string& a) { std::remove((a + ".minisig").c_str()); },
         false, false,
         "\"release.zip\" has no usable signature: \"release.zip.minisig\" cannot be read (No "
         "such file or directory)"},
        {"cut signature",
         [](const std::string& a) {
             // 120 characters cannot reach the trusted comment: the prefix "untrusted comment: ",
             // one line break and the 100 characters of the signature already take that many.
             WriteFile(a + ".minisig", ReadFile(a + ".minisig").substr(0, 120));
         },
         false, false, "The signature of \"release.zip\" is malformed"},
        {"missing archive", [](const std::string& a) { std::remove(a.c_str()); }, false, false,
         "\"release.zip\" cannot be read (No such file or directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = SignedArchive(c.legacy);
        c.spoil(archive);
        const SignatureVerdict verdict =
            Verify(archive, c.useOtherKey ? other_->PublicKey() : publisher_->PublicKey());
        EXPECT_FALSE(verdict.Verified);
        EXPECT_NE(verdict.Message.find("\"release.zip\""), std::string::npos) << verdict.Message;
        EXPECT_NE(verdict.Message.find(c.expected), std::string::npos) << verdict.Message;
    }
}

TEST_F(ReleaseSignature, AKeySettingThatIsMissingOrMalformedFailsEveryArchive) {
    const std::string archive = SignedArchive();
    // Blanks and commas alone count as no key at all, with the same message as an empty setting.
    for (const std::string setting : {"", "  ", " , "}) {
        const SignatureVerdict verdict = Verify(archive, setting);
        EXPECT_FALSE(verdict.Verified);
        EXPECT_EQ(verdict.Message,
                  "Cannot check \"release.zip\": the updater has no publisher key configured "
                  "(release_public_key)");
    }
    // Keys of the wrong length and text that is no base64 at all.
    const std::string good = publisher_->PublicKey();
    // A key is 56 characters of base64. The first is cut to 40, the second has 8 replaced and 4
    // added, which makes 60, and the '-' in the third is not in the base64 alphabet.
    for (const std::string& bad :
         {good.substr(0, 40), std::string("RWQAAAAA") + good.substr(8) + "AAAA",
          std::string("not-a-key")}) {
        SCOPED_TRACE(bad);
        // The good key in front does not help: one malformed entry fails the whole setting, even
        // for an archive which that good key signed.
        const SignatureVerdict verdict = Verify(archive, good + " " + bad);
        EXPECT_FALSE(verdict.Verified);
        EXPECT_NE(verdict.Message.find("release_public_key holds a malformed key \"" + bad + "\""),
                  std::string::npos)
            << verdict.Message;
    }
}

TEST_F(ReleaseSignature, KeyIdsReadAsMinisignShowsThem) {
    TempDir dir;
    std::string output;
    // -W makes a key without a password, so the command does not stop to ask for one.
    ASSERT_EQ(test::RunCommand("minisign -G -W -p " + test::Quote(dir / "k.pub") + " -s " +
                                   test::Quote(dir / "k.sec"),
                               &output),
              0);
    const std::string pub = ReadFile(dir / "k.pub");
    // minisign writes the id without leading zeros, so it may be shorter than 16 digits.
    const std::size_t idStart = pub.find("public key ") + 11;
    const std::string shown = pub.substr(idStart, pub.find('\n', idStart) - idStart);
    // The second line of the file is the key itself; the first is the comment that shows the id.
    const std::size_t line = pub.find('\n') + 1;
    const auto keys = ParsePublisherKeys(pub.substr(line, pub.find('\n', line) - line));
    ASSERT_TRUE(keys && keys->size() == 1);
    EXPECT_EQ(KeyIdText(keys->front().KeyId), shown);
}

}  // namespace
