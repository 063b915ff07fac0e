// The built updater's instance that installs for all users ("--install-release"), run as the
// administrator's consent runs it: it trusts nothing of the user's folder it did not check.
#include <gtest/gtest.h>

#include <functional>

#include "ForAllUsersFixture.h"
#include "installation/InstallTransaction.h"
#include "installation/StagingFolder.h"
#include "upgrade/ElevatedInstallation.h"

namespace {

using test::Quote;
using test::ReadText;

class InstallForAllUsersTest : public ::testing::Test, public test::ForAllUsersFixture {
  protected:
    // The instance's exit status; its standard output and error in `output`.
    int Install(const std::string& arguments, std::string* output = nullptr) {
        std::string ignored;
        return test::RunCommand("timeout 120 " + Quote(install + "Renew_Warden") + " " +
                                    arguments + " 2>&1",
                                output ? output : &ignored);
    }
    std::string Progress() const { return ReadText(install + kInstallProgressName); }
};

TEST_F(InstallForAllUsersTest, InstallsWhatItCheckedItself) {
    std::string output;
    ASSERT_EQ(Install("--install-release 1.1 --from " + Quote(user), &output), 0) << output;
    EXPECT_EQ(ReadText(install + "bin/app"), "new app");
    EXPECT_EQ(ReadText(install + "docs/readme.txt"), "new readme");
    EXPECT_NE(ReadText(install + "app.cfg").find("version=1.1"), std::string::npos);
    EXPECT_NE(Progress().find("Install release ...                          : Done successfuly"),
              std::string::npos)
        << Progress();
    EXPECT_EQ(Progress().rfind("percent -1\n", 0), 0u);
    EXPECT_NE(ReadText(install + "Renew_Warden.log").find("installed for all users from"),
              std::string::npos);
    // Its own staging folder took the copies, not the user's.
    EXPECT_TRUE(Exists(user + ".renew-warden-staging/release.zip"));
}

TEST_F(InstallForAllUsersTest, RefusesWhatItDidNotCheckAndChangesNothing) {
    const struct {
        const char* name;
        std::string arguments;
        std::function<void(InstallForAllUsersTest&)> arrange;
        int status;
        std::string said;  // in its output or its status lines
    } cases[] = {
        {"a staged archive swapped after the user's instance checked it",
         "--install-release 1.1 --from " + Quote(user),
         [](InstallForAllUsersTest& t) {
             // Another archive the publisher signed, under the same name: the signed list
             // still names the first one's size and hash.
             const std::string list = ReadText(t.user + "actionlist.ini");
             const std::string signature = ReadText(t.user + "actionlist.ini.minisig");
             t.Stage("1.1", "swapped app");
             test::WriteText(t.user + "actionlist.ini", list);
             test::WriteText(t.user + "actionlist.ini.minisig", signature);
         },
         1, "Download release ...                         : Failed"},
        {"a release other than the one its list names", "--install-release 1.2 --from " + Quote(user),
         [](InstallForAllUsersTest&) {}, 1, "Get action list ...                          : Failed"},
        {"a staging folder of the caller's", "--install-release 1.1 --staging /tmp/elsewhere",
         [](InstallForAllUsersTest&) {}, 2, "Refused"},
        {"a download folder inside the installation",
         "--install-release 1.1 --from " + Quote(install + ".renew-warden-staging/"),
         [](InstallForAllUsersTest&) {}, 2, "lies inside the installation"},
        {"a relative folder", "--install-release 1.1 --from user/", [](InstallForAllUsersTest&) {},
         2, "not an absolute path"},
        {"keys or anything more", "--install-release 1.1 --from " + Quote(user) + " --key RWQ",
         [](InstallForAllUsersTest&) {}, 2, "Refused"},
        // Last: any user could swap what it checked there, or plant a link for it to follow.
        {"an installation folder other users can change", "--install-release 1.1 --from " + Quote(user),
         [](InstallForAllUsersTest& t) {
             std::filesystem::permissions(t.install, std::filesystem::perms::all);
         },
         2, "other users can change the installation folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        std::string output;
        EXPECT_EQ(Install(c.arguments, &output), c.status) << output;
        EXPECT_NE((output + Progress()).find(c.said), std::string::npos) << output << Progress();
        std::filesystem::remove(install + kInstallProgressName);
        std::filesystem::remove(install + "Renew_Warden.log");
        EXPECT_EQ(ReadText(install + "bin/app"), "old app");
        EXPECT_NE(ReadText(install + "app.cfg").find("version=1.0"), std::string::npos);
    }
}

TEST_F(InstallForAllUsersTest, FinishesWhatAnInterruptedInstanceLeft) {
    std::string error;
    auto transaction = TInstallTransaction::Begin(
        {install, StagingFolder(install), true, {}},
        {install + "app.cfg", "version", "1.0", "1.1"}, error);
    ASSERT_TRUE(transaction) << error;
    ASSERT_TRUE(transaction->SetAside(install + "docs/readme.txt"));
    transaction.reset();  // as a kill leaves it
    std::string output;
    EXPECT_EQ(Install("--finish-upgrade", &output), 0) << output;
    EXPECT_EQ(ReadText(install + "docs/readme.txt"), "old readme");
    EXPECT_FALSE(Exists(install + ".renew-warden-staging"));
}

}  // namespace
