// The credentials dialog's texts and answer without a toolkit.
#include "presenters/CredentialsDialogPresenter.h"

#include <gtest/gtest.h>

namespace {

// Keeps the last text each Show call handed over, and plays the user: `ok` is how the modal loop
// ends, `user` and `password` are what was typed. ClearPassword really empties the field, so a
// password still there after Ask means that it was not called.
struct FakeDrawing : ICredentialsDialogDrawing {
    std::string caption, prompt, realm;
    bool realmShown = false;
    bool ok = true;
    std::string user = "jos\xc3\xa9", password = "s3cret";

    void ShowCaption(const std::string& c) override { caption = c; }
    void ShowPrompt(const std::string& p) override { prompt = p; }
    void ShowRealm(const std::string& t, bool shown) override { realm = t, realmShown = shown; }
    bool RunModalLoop() override { return ok; }
    std::string TypedUserName() const override { return user; }
    std::string TypedPassword() const override { return password; }
    void ClearPassword() override { password.clear(); }
};

TEST(CredentialsDialogPresenter, NamesWhoAsksAndTheRealmWhenThereIsOne) {
    struct Case {
        DownloadAuthRequest request;
        const char* caption;
        const char* prompt;
        const char* realm;
        bool realmShown;
    };
    const Case cases[] = {
        {{false, "127.0.0.1:8080", "Release files"},
         " Server authentication",
         "The server 127.0.0.1:8080 asks for a user name and a password.",
         "Realm: Release files",
         true},
        {{true, "proxy.example:3128", ""},
         " Proxy authentication",
         "The proxy proxy.example:3128 asks for a user name and a password.",
         "Realm: ",
         false},
    };
    for (const Case& c : cases) {
        FakeDrawing drawing;
        // Construction alone must draw every text: the checks below run without a call to Ask.
        CredentialsDialogPresenter presenter(drawing, c.request);
        EXPECT_EQ(drawing.caption, c.caption);
        EXPECT_EQ(drawing.prompt, c.prompt);
        // For an empty realm the label's text is still handed over, as "Realm: ", and only the
        // flag hides it.
        EXPECT_EQ(drawing.realm, c.realm);
        EXPECT_EQ(drawing.realmShown, c.realmShown);
    }
}

TEST(CredentialsDialogPresenter, OkGivesWhatWasTypedAndEmptiesThePasswordCancelGivesNothing) {
    FakeDrawing drawing;
    const auto given = CredentialsDialogPresenter(drawing, {}).Ask();
    ASSERT_TRUE(given);
    EXPECT_EQ(given->user, "jos\xc3\xa9");
    // Together with the next check this fixes an order inside Ask: the password is read first and
    // cleared afterwards. Cleared first, the answer would hold an empty password.
    EXPECT_EQ(given->password, "s3cret");
    EXPECT_EQ(drawing.password, "");

    FakeDrawing cancelled;
    cancelled.ok = false;
    EXPECT_FALSE(CredentialsDialogPresenter(cancelled, {}).Ask());
    EXPECT_EQ(cancelled.password, "s3cret");  // never read
}

}  // namespace
