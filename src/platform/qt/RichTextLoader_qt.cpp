#include "platform/qt/RichTextLoader.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "platform/CodePage.h"
#include "platform/RtfReader.h"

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

QTextCharFormat ToQt(const RtfCharFormat& format) {
    QTextCharFormat out;
    out.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    out.setFontItalic(format.italic);
    out.setFontUnderline(format.underline);
    out.setFontStrikeOut(format.strike);
    if (format.halfPoints > 0) out.setFontPointSize(format.halfPoints / 2.0);
    if (format.colour) out.setForeground(QColor::fromRgb(static_cast<QRgb>(*format.colour)));
    if (!format.fontName.empty()) out.setFontFamilies({QString::fromStdString(format.fontName)});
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
        for (const RtfRun& run : paragraph.runs)
            cursor.insertText(QString::fromStdString(run.text), ToQt(run.format));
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
        cursor.insertText(lines[i], plain);
    }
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
    if (const auto document = ReadRtf(body)) {
        InsertDocument(cursor, *document);
    } else {
        InsertPlainLines(cursor, body);
    }
    cursor.endEditBlock();
    box.moveCursor(QTextCursor::Start);
}
