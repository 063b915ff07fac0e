// What binds a signed release to the offered one: the trusted comments' fields, read and
// compared. Pure tables.
#include "release/ReleaseManifest.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseManifest, TrustedCommentsSplitIntoFieldsAndWords) {
    const TrustedComment comment =
        ParseTrustedComment("timestamp:1765\tfile:a.zip\tapp:My App\tversion:1.1\thashed");
    EXPECT_EQ(comment.Fields.at("app"), "My App");
    EXPECT_EQ(comment.Fields.at("file"), "a.zip");
    EXPECT_EQ(comment.Fields.at("version"), "1.1");
    EXPECT_TRUE(comment.Words.contains("hashed"));
    // A value may hold ":"; the first one separates; the first field of a name counts.
    const TrustedComment odd = ParseTrustedComment("app:a:b\tapp:c\t\tactionlist");
    EXPECT_EQ(odd.Fields.at("app"), "a:b");
    EXPECT_EQ(odd.Words, std::set<std::string>{"actionlist"});
}

TEST(ReleaseManifest, CommentsMustNameTheOfferedRelease) {
    struct Case {
        const char* comment;
        bool actionList;  // checked as the action list's, else as "a.zip"'s
        const char* fault;  // part of the reason; empty when it binds
    };
    const Case cases[] = {
        {"timestamp:1\tapp:Demo\tversion:1.1\tactionlist", true, ""},
        {"timestamp:1\tapp:Demo\tversion:1.1", true, "not signed as an action list"},
        {"timestamp:1\tapp:Other\tversion:1.1\tactionlist", true, "app \"Other\", not \"Demo\""},
        {"timestamp:1\tapp:Demo\tversion:1.0\tactionlist", true, "version \"1.0\", not \"1.1\""},
        {"timestamp:1\tversion:1.1\tactionlist", true, "names no app"},
        {"timestamp:1\tfile:a.zip\tapp:Demo\tversion:1.1\thashed", false, ""},
        {"timestamp:1\tfile:b.zip\tapp:Demo\tversion:1.1\thashed", false, "file \"b.zip\""},
        {"timestamp:1\tfile:a.zip\tapp:Demo\tversion:1.10\thashed", false, "version \"1.10\""},
        {"timestamp:1\tapp:Demo\tversion:1.1\tactionlist", false, "an action list's"},
        {"release", false, "names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comment);
        const std::string fault = c.actionList
                                      ? ActionListBindingFault(c.comment, "Demo", "1.1")
                                      : ArchiveBindingFault(c.comment, "a.zip", "Demo", "1.1");
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

}  // namespace
