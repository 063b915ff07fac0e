#include "platform/qt/RichTextLoader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <string>

#include "AviTestFiles.h"
#include "TextBoxFormat.h"

namespace {

TEST(RichTextLoader, RtfBodyShowsFormattedText) {
    QTextEdit box;
    LoadRichText(box, ReadTestFile(RW_TEST_DATA_DIR "/rtf/handwritten.rtf"));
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
    box.setPlainText("old content");
    LoadRichText(box, "");
    EXPECT_TRUE(box.toPlainText().isEmpty());
}

TEST(RichTextLoader, BrokenRtfNeverFailsTheBox) {
    QTextEdit box;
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
    for (int run = 0; run < 2000; ++run) rtf += run % 2 ? "\\b0 x" : "\\b y";
    QTextEdit box;
    int changes = 0;
    QObject::connect(box.document(), &QTextDocument::contentsChange, [&] { ++changes; });
    LoadRichText(box, rtf + "}");
    EXPECT_EQ(box.toPlainText().size(), 2000);
    EXPECT_LE(changes, 5);  // a few for the clearing and the load, none per run

    changes = 0;
    std::string lines;
    for (int line = 0; line < 2000; ++line) lines += "line\n";
    LoadRichText(box, lines);
    EXPECT_EQ(box.document()->blockCount(), 2000);
    EXPECT_LE(changes, 5);
}

}  // namespace
