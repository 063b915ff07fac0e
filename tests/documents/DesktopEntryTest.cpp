// The Exec program of a desktop entry: reading it through the quoting and escaping rules,
// and rewriting it without touching any other byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "documents/DesktopEntry.h"

namespace {

// The body follows directly inside the main group, so a test needs its own group header only to
// leave that group.
std::string Entry(const std::string& body) { return "[Desktop Entry]\nType=Application\n" + body; }

TEST(DesktopEntryProgramTest, ReadsTheFirstWordThroughQuotingAndEscapes) {
    struct Case {
        std::string entry;
        std::optional<std::string> program;
    };
    // Two layers of escaping are undone in turn. In the third case the value holds \\$b\\\\c; the
    // string rules halve the backslashes to \$b\\c, and the quoting rules then give $b\c. After
    // that, %% becomes a single %. An empty word, an unclosed quote or a key outside the first
    // main group yields no program, even if a second main group follows with an Exec of its own.
    const Case cases[] = {
        {Entry("Exec=/usr/bin/app %U\n"), "/usr/bin/app"},
        {Entry("Exec=\"/opt/My App/app\" %f\n"), "/opt/My App/app"},
        {Entry("Exec = \"/opt/a \\\\$b\\\\\\\\c/app\"\n"), "/opt/a $b\\c/app"},
        {Entry("Exec=\"/opt/say \\\\\"hi\\\\\"/app\"\n"), "/opt/say \"hi\"/app"},
        {Entry("Exec=\\s\\s/opt/app/app --x\n"), "/opt/app/app"},
        {Entry("Exec=/opt/100%%/app\n"), "/opt/100%/app"},
        {Entry("Exec=app\r\n"), "app"},
        {Entry("Exec=/opt/app/app"), "/opt/app/app"},
        {Entry("Exec=\n"), std::nullopt},
        {Entry("Exec=\"\"\n"), std::nullopt},
        {Entry("Exec=\"/opt/unterminated\n"), std::nullopt},
        {Entry("Exec[de]=/opt/app/app\n"), std::nullopt},
        {Entry("# Exec=/opt/app/app\n"), std::nullopt},
        {Entry("TryExec=/opt/app/app\n"), std::nullopt},
        {"[Desktop Action New]\nExec=/opt/app/app\n", std::nullopt},
        {Entry("[Desktop Action New]\nExec=/opt/app/app\n"), std::nullopt},
        {Entry("Name=x\n[Other]\nExec=/opt/b/b\n[Desktop Entry]\nExec=/opt/c/c\n"), std::nullopt},
        {"Exec=/opt/app/app\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(DesktopEntryProgram(c.entry), c.program);
    }
}

TEST(DesktopEntryRetargetTest, RewritesOnlyTheProgramWordAndAMatchingTryExec) {
    struct Case {
        std::string entry;
        std::string newProgram;
        std::string expected;
    };
    // Writing applies the same two layers in reverse: a $ inside quotes becomes \$ and then \\$ in
    // the file. A percent sign is doubled but does not call for quotes, so 50% is written as 50%%.
    // Arguments after the program word keep their exact bytes.
    const Case cases[] = {
        // The folder keeps its spelling; only the name changes.
        {Entry("Exec=/opt/app/App %U\n"), "/opt/app/RW", Entry("Exec=/opt/app/RW %U\n")},
        {Entry("Exec=\"/opt/My App/app\" a\n"), "/opt/My App/RW",
         Entry("Exec=\"/opt/My App/RW\" a\n")},
        {Entry("Exec=\"/opt/a \\\\$b/app\"\n"), "/opt/a $b/RW",
         Entry("Exec=\"/opt/a \\\\$b/RW\"\n")},
        // A new name with reserved characters quotes an unquoted word, escaped twice.
        {Entry("Exec=/opt/app/app %f\n"), "/opt/app/R W", Entry("Exec=\"/opt/app/R W\" %f\n")},
        {Entry("Exec=\"/opt/app/app\"\n"), "/opt/app/a$\"b",
         Entry("Exec=\"/opt/app/a\\\\$\\\\\"b\"\n")},
        {Entry("Exec=/opt/app/app\n"), "/opt/app/50%", Entry("Exec=/opt/app/50%%\n")},
        // Another folder replaces the whole word.
        {Entry("Exec=\"/opt/a\"/app x\n"), "/srv/b/RW", Entry("Exec=/srv/b/RW x\n")},
        {Entry("Exec=app\n"), "/opt/x y/RW", Entry("Exec=\"/opt/x y/RW\"\n")},
        // TryExec follows only when it named the same program.
        {Entry("TryExec=/opt/app/app\nExec=/opt/app/app\n"), "/opt/app/RW",
         Entry("TryExec=/opt/app/RW\nExec=/opt/app/RW\n")},
        {Entry("TryExec=app\nExec=/opt/app/app\n"), "/opt/app/RW",
         Entry("TryExec=app\nExec=/opt/app/RW\n")},
        {Entry("Exec=/opt/app/app\nTryExec=/opt/My\\sApp/app\n"), "/opt/app/RW",
         Entry("Exec=/opt/app/RW\nTryExec=/opt/My\\sApp/app\n")},
        // Localised and other groups' keys stay.
        {Entry("Exec[x]=/opt/app/app\nExec=/opt/app/app\n[Desktop Action A]\nExec=/opt/app/app\n"),
         "/opt/app/RW",
         Entry("Exec[x]=/opt/app/app\nExec=/opt/app/RW\n[Desktop Action A]\nExec=/opt/app/app\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const std::optional<std::string> result = RetargetDesktopEntry(c.entry, c.newProgram);
        // An empty result must end the test here, because the next lines dereference it.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
        // What was written reads back as the new program.
        EXPECT_EQ(DesktopEntryProgram(*result), c.newProgram);
    }
}

// The result is empty rather than an unchanged copy, so a caller can tell that there was no
// program to replace. An Exec in an action group does not count as one.
TEST(DesktopEntryRetargetTest, AnEntryWithoutProgramIsNotRewritten) {
    EXPECT_EQ(RetargetDesktopEntry(Entry("Name=x\n"), "/opt/RW"), std::nullopt);
    EXPECT_EQ(RetargetDesktopEntry("[Desktop Action A]\nExec=/opt/app/app\n", "/opt/RW"),
              std::nullopt);
}

TEST(DesktopEntryQuoteTest, QuotesOnlyWhereTheCommandLineReservesACharacter) {
    EXPECT_EQ(QuoteExecWord("/usr/bin/app"), "/usr/bin/app");
    EXPECT_EQ(QuoteExecWord("/opt/a b"), "\"/opt/a b\"");
    // One backslash ends up as four: the quoting rules double it, and the string rules double both
    // again.
    EXPECT_EQ(QuoteExecWord("/opt/a\\b"), "\"/opt/a\\\\\\\\b\"");
    EXPECT_EQ(QuoteExecWord("/opt/`x`"), "\"/opt/\\\\`x\\\\`\"");
    // An empty word needs the quotes to remain visible as a word at all. DesktopEntryProgram still
    // reads such an entry as having no program.
    EXPECT_EQ(QuoteExecWord(""), "\"\"");
}

}  // namespace
