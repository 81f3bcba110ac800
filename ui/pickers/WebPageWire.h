// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines the application and a web page's process exchange, one message a
// line: a word, a blank and the message's text percent-encoded (so a line
// break in an address or a title cannot end the line early).
//
// To the page: "size <width> <height> <ratio>" (the view in pixels and its
// pixels per point), "post <address>" (an address the controller posted),
// "update" (a snapshot soon), "show", "hide", "done" (the last picture is
// read; the memory may take the next).
// From the page: "frame <width> <height> <bytes per row>" (a BGRA picture is
// in the shared memory), "link <address>", "title <text>", "finished".

#include <QByteArray>
#include <QString>

namespace velorin::ui::webwire {

inline QByteArray line(const char* word, const QString& text = {}) {
    return QByteArray(word) + ' ' + text.toUtf8().toPercentEncoding(" ") + '\n';
}

// Splits one line (without its line break) into its word and its text.
inline void parse(const QByteArray& line, QByteArray* word, QString* text) {
    const qsizetype blank = line.indexOf(' ');
    *word = blank < 0 ? line : line.left(blank);
    *text = blank < 0 ? QString() : QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(blank + 1)));
}

// Takes every whole line off the front of `buffer` and gives it to `handle`.
template <class Handle>
void takeLines(QByteArray& buffer, Handle&& handle) {
    qsizetype start = 0;
    for (qsizetype end; (end = buffer.indexOf('\n', start)) >= 0; start = end + 1) {
        QByteArray word;
        QString text;
        parse(buffer.mid(start, end - start), &word, &text);
        handle(word, text);
    }
    buffer.remove(0, start);
}

}  // namespace velorin::ui::webwire
