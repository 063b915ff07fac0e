#include "platform/qt/RichTextLoader.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <string>
#include <string_view>

#include "platform/CodePage.h"
#include "documents/RtfReader.h"

namespace {

Qt::Alignment ToQt(RtfAlignment alignment) {
    switch (alignment) {
        case RtfAlignment::Centre:
            return Qt::AlignHCenter;
        case RtfAlignment::Right:
            return Qt::AlignRight;
        case RtfAlignment::Justify:
            return Qt::AlignJustify;
        case RtfAlignment::Left:
            break;
    }
    return Qt::AlignLeft;
}

QTextCharFormat::VerticalAlignment ToQt(RtfVerticalPosition position) {
    switch (position) {
        case RtfVerticalPosition::Superscript:
            return QTextCharFormat::AlignSuperScript;
        case RtfVerticalPosition::Subscript:
            return QTextCharFormat::AlignSubScript;
        case RtfVerticalPosition::Normal:
            break;
    }
    return QTextCharFormat::AlignNormal;
}

QTextCharFormat ToQt(const RtfCharFormat& format) {
    QTextCharFormat out;
    out.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    out.setFontItalic(format.italic);
    out.setFontUnderline(format.underline);
    out.setFontStrikeOut(format.strike);
    out.setFontCapitalization(format.smallCapitals ? QFont::SmallCaps : QFont::MixedCase);
    out.setVerticalAlignment(ToQt(format.position));
    if (format.halfPoints > 0) out.setFontPointSize(format.halfPoints / 2.0);
    if (format.colour) out.setForeground(QColor::fromRgb(static_cast<QRgb>(*format.colour)));
    if (!format.fontName.empty()) out.setFontFamilies({QString::fromStdString(format.fontName)});
    return out;
}

// A character after which a line may break: a blank other than the no-break ones, or a
// zero-width space.
bool BreaksWords(QChar c) {
    const char16_t code = c.unicode();
    if (code == 0x200B) return true;
    return c.isSpace() && code != 0x00A0 && code != 0x2007 && code != 0x202F;
}

// The text with a zero-width space after every kLongWordLength characters of one word, so
// that the box may break it there. Qt breaks a word that does not fit a line anywhere, but
// looks for a word boundary first, over the whole word and again for each line: a word of
// megabytes took minutes to lay out. `wordLength` carries the length of the word the text
// starts in (runs of one paragraph continue each other's words).
QString WithBreaksInLongWords(const QString& text, int& wordLength) {
    QString out;
    out.reserve(text.size() + text.size() / kLongWordLength);
    for (const QChar c : text) {
        // Never between the two halves of a surrogate pair.
        if (wordLength >= kLongWordLength && !c.isLowSurrogate() && !BreaksWords(c)) {
            out.append(QChar(0x200B));
            wordLength = 0;
        }
        out.append(c);
        wordLength = BreaksWords(c) ? 0 : wordLength + 1;
    }
    return out;
}

void InsertDocument(QTextCursor& cursor, const RtfDocument& document) {
    bool first = true;
    for (const RtfParagraph& paragraph : document.paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(ToQt(paragraph.alignment));
        if (first) {
            cursor.setBlockFormat(block);
            first = false;
        } else {
            cursor.insertBlock(block);
        }
        int wordLength = 0;
        for (const RtfRun& run : paragraph.runs) {
            cursor.insertText(WithBreaksInLongWords(QString::fromStdString(run.text), wordLength),
                              ToQt(run.format));
        }
    }
}

void InsertPlainLines(QTextCursor& cursor, std::string_view body) {
    const QString text = QString::fromStdString(TextBodyToUtf8(body));
    // Lines end in CR LF, LF or CR; each becomes a paragraph of its own.
    QStringList lines = QString(text).replace("\r\n", "\n").replace('\r', '\n').split('\n');
    if (lines.size() > 1 && lines.back().isEmpty()) lines.pop_back();
    QTextCharFormat plain;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0) cursor.insertBlock();
        int wordLength = 0;
        cursor.insertText(WithBreaksInLongWords(lines[i], wordLength), plain);
    }
}

// The first kMaxRichTextBytes of the body. A cut inside a UTF-8 character moves back to its
// start, so a UTF-8 body stays UTF-8 and is not taken for one in the ANSI page.
std::string_view ShownPart(std::string_view body) {
    if (body.size() <= kMaxRichTextBytes) return body;
    size_t end = kMaxRichTextBytes;
    for (int back = 0;
         back < 3 && end > 0 && (static_cast<unsigned char>(body[end]) & 0xC0) == 0x80; ++back)
        --end;
    return body.substr(0, end);
}

}  // namespace

void LoadRichText(QTextEdit& box, std::string_view body) {
    box.clear();
    box.setAcceptRichText(true);
    if (body.empty()) return;
    QTextCursor cursor(box.document());
    // One edit block: the box lays the text out once at its end, not after every run, which
    // made a long paragraph of many runs take time growing with the square of its length.
    cursor.beginEditBlock();
    const std::string_view shown = ShownPart(body);
    if (const auto document = ReadRtf(shown)) {
        InsertDocument(cursor, *document);
    } else {
        InsertPlainLines(cursor, shown);
    }
    if (shown.size() < body.size()) {
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignLeft);
        cursor.insertBlock(block);
        QTextCharFormat note;
        note.setFontItalic(true);
        cursor.insertText(kRichTextCutNote, note);
    }
    cursor.endEditBlock();
    box.moveCursor(QTextCursor::Start);
}
