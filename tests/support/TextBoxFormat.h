// What window tests ask of a rich-text box: the format of a piece of its text.
#pragma once

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

// The character format inside the first occurrence of the text in the box.
inline QTextCharFormat FormatAt(QTextEdit& box, const QString& text) {
    QTextCursor found = box.document()->find(text);
    EXPECT_FALSE(found.isNull()) << text.toStdString();
    QTextCursor at(box.document());
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}
