/*
 * Loads message bodies into a QTextEdit and checks the text, the formats and the limits that come
 * out. A body is a string of raw bytes: one that starts with the RTF header is read as RTF,
 * another as plain lines in UTF-8 or, failing that, in a single-byte encoding. Each load replaces
 * what the box held. Overlong bodies are cut and end in a note, overlong words get zero-width
 * spaces as places to break, and broken RTF gives little text instead of an error.
 */
#include "platform/qt/RichTextLoader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

#include "TestFiles.h"
#include "TextBoxFormat.h"

namespace {

TEST(RichTextLoader, RtfBodyShowsFormattedText) {
    QTextEdit box;
    LoadRichText(box, ReadFile(RW_TEST_DATA_DIR "/rtf/handwritten.rtf"));
    const QString text = box.toPlainText();
    EXPECT_TRUE(text.startsWith("Release 2.4\nThis release brings faster start-up"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("Caf\xC3\xA9 cr\xC3\xA8me")));
    EXPECT_FALSE(text.contains("hidden"));

    EXPECT_EQ(FormatAt(box, "faster").fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(box, "This").fontWeight(), QFont::Normal);
    EXPECT_TRUE(FormatAt(box, "quieter").fontItalic());
    EXPECT_TRUE(FormatAt(box, "toolbar").fontUnderline());
    EXPECT_EQ(FormatAt(box, "warning").foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(
        box.document()->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
}

TEST(RichTextLoader, PlainBodyShowsItsLines) {
    QTextEdit box;
    // A lone E9 byte before "t" is not valid UTF-8, so the body falls back to the single-byte
    // reading, where it is "é". Both kinds of line end count, and the last one opens no fourth
    // block.
    LoadRichText(box, "First line\r\nSecond line\nThird \xE9t\xE9\r\n");
    EXPECT_EQ(box.document()->blockCount(), 3);
    EXPECT_EQ(box.toPlainText(),
              QString::fromUtf8("First line\nSecond line\nThird \xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(FormatAt(box, "Second").fontWeight(), QFont::Normal);

    LoadRichText(box, "UTF-8 stays: \xC3\xA9");
    EXPECT_EQ(box.toPlainText(), QString::fromUtf8("UTF-8 stays: \xC3\xA9"));
}

TEST(RichTextLoader, EmptyBodyLeavesTheBoxEmpty) {
    QTextEdit box;
    // Old text is put in first, so that a load which returned early on an empty body would be
    // noticed.
    box.setPlainText("old content");
    LoadRichText(box, "");
    EXPECT_TRUE(box.toPlainText().isEmpty());
}

TEST(RichTextLoader, BrokenRtfNeverFailsTheBox) {
    QTextEdit box;
    // The three bodies end inside an open group, nest 100000 groups, which could exhaust the stack
    // of a recursive reader, and announce a binary block whose length does not fit in 32 bits. The
    // longest text to come out is "cut here", 8 characters.
    for (const std::string& body :
         {std::string("{\\rtf1 cut {\\b here"), "{\\rtf1 " + std::string(100000, '{'),
          std::string("{\\rtf1 a\\bin99999999999 ")}) {
        LoadRichText(box, body);
        EXPECT_LE(box.toPlainText().size(), 8);
    }
    EXPECT_EQ(box.toPlainText(), "a");
}

TEST(RichTextLoader, LaysTheTextOutOnceWhateverTheNumberOfRuns) {
    // Laying out after every run makes a long paragraph of many runs take quadratic time.
    std::string rtf = "{\\rtf1";
    // The format changes at every letter, giving 2000 runs of one character. The space after each
    // control word only ends that word and is not text.
    for (int run = 0; run < 2000; ++run) rtf += run % 2 ? "\\b0 x" : "\\b y";
    QTextEdit box;
    int changes = 0;
    QObject::connect(box.document(), &QTextDocument::contentsChange, [&] { ++changes; });
    LoadRichText(box, rtf + "}");
    // The zero-width spaces put into the long word are taken out before counting.
    EXPECT_EQ(box.toPlainText().remove(QChar(0x200B)).size(), 2000);  // one long word
    EXPECT_LE(changes, 5);  // a few for the clearing and the load, none per run

    changes = 0;
    std::string lines;
    for (int line = 0; line < 2000; ++line) lines += "line\n";
    LoadRichText(box, lines);
    EXPECT_EQ(box.document()->blockCount(), 2000);
    EXPECT_LE(changes, 5);
}

TEST(RichTextLoader, ShowsSmallCapitalsAndRaisedMarks) {
    QTextEdit box;
    // The \chftn mark becomes the number 1 in both places, and the note's text moves from the
    // middle of the body to a line of its own at the end.
    LoadRichText(box, R"({\rtf1 See {\scaps Small Caps} here.{\super\chftn}{\footnote\pard\plain)"
                      R"( {\super\chftn} A note.}})");
    EXPECT_EQ(box.toPlainText(), "See Small Caps here.1\n1 A note.");
    EXPECT_EQ(FormatAt(box, "Small").fontCapitalization(), QFont::SmallCaps);
    EXPECT_EQ(FormatAt(box, "See").fontCapitalization(), QFont::MixedCase);
    QTextCursor mark(box.document());
    // The position just after the mark: charFormat() describes the character before the cursor,
    // here the raised 1.
    mark.setPosition(QString("See Small Caps here.1").size());
    EXPECT_EQ(mark.charFormat().verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(FormatAt(box, "note").verticalAlignment(), QTextCharFormat::AlignNormal);
}

TEST(RichTextLoader, ABodyOverOneMebibyteIsCutWithANote) {
    const QString note = QString::fromUtf8(kRichTextCutNote);
    struct Case {
        const char* name;
        std::string body;
    };
    std::string lines;
    while (lines.size() <= kMaxRichTextBytes) lines += "A line of the release notes.\n";
    std::string rtf = "{\\rtf1 ";
    while (rtf.size() <= kMaxRichTextBytes) rtf += "{\\b Bold} and plain words.\\par ";
    std::string utf8;  // "é" is two bytes: the cut falls inside one
    while (utf8.size() <= kMaxRichTextBytes + 1) utf8 += "\xC3\xA9";
    const Case cases[] = {{"plain lines", lines}, {"RTF", rtf + "}"}, {"UTF-8", utf8}};
    QTextEdit box;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRichText(box, c.body);
        const QString text = box.toPlainText();
        EXPECT_TRUE(text.endsWith("\n" + note));
        EXPECT_EQ(text.count(note), 1);
        // At most one character for each byte kept, then the line break and the note.
        EXPECT_LE(text.size(), static_cast<qsizetype>(kMaxRichTextBytes) + note.size() + 1);
        // The lower bound is loose because bytes are not characters: "é" takes two bytes, so the
        // UTF-8 case shows only about half the limit, and RTF spends part of it on control words.
        EXPECT_GT(text.size(), static_cast<qsizetype>(kMaxRichTextBytes) / 3);
        // U+FFFD is what decoding half a character would leave, so the cut has to step back to a
        // whole one.
        EXPECT_FALSE(text.contains(QChar(0xFFFD)));
        EXPECT_FALSE(text.contains(QString::fromUtf8("\xC3\x83")));  // UTF-8 read as ANSI
    }

    // Up to the limit nothing is cut.
    LoadRichText(box, lines.substr(0, kMaxRichTextBytes));
    EXPECT_FALSE(box.toPlainText().contains(note));
}

TEST(RichTextLoader, LongWordsGetPlacesToBreakAndShortOnesStayWhole) {
    const QChar zeroWidthSpace(0x200B);
    QTextEdit box;
    // Words up to the limit stay whole, in plain text and in RTF.
    const std::string limit(kLongWordLength, 'w');
    // Two words of exactly the limit side by side: the space between them must start the count
    // again.
    LoadRichText(box, "short words and " + limit + " " + limit);
    EXPECT_FALSE(box.toPlainText().contains(zeroWidthSpace));

    // A longer word may break after each stretch of the limit's length, also across runs.
    const int length = 5 * kLongWordLength + 7;
    // The RTF body holds one word in two runs, split after 150 characters where bold begins. The
    // count must carry on across that change, or the pieces would differ from the plain ones.
    for (const std::string& body :
         {std::string(length, 'x'),
          "{\\rtf1 " + std::string(150, 'x') + "{\\b " + std::string(length - 150, 'x') + "}}"}) {
        SCOPED_TRACE(body.substr(0, 20));
        LoadRichText(box, body);
        const QStringList pieces = box.toPlainText().split(zeroWidthSpace);
        // Five stretches of the limit's length and a rest of 7 make six pieces with five breaks
        // between them.
        ASSERT_EQ(pieces.size(), 6);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(pieces[i].size(), kLongWordLength);
        EXPECT_EQ(pieces[5], QString(7, 'x'));
    }
}

}  // namespace
