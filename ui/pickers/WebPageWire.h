// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines the application and a web page's process exchange, one message a
// line: a word, a blank and the message's text percent-encoded (so a line
// break in an address or a title cannot end the line early).
//
// To the page: first "open <address>" (the page to show), then
// "size <width> <height> <ratio>" (the view in pixels and its
// pixels per point), "post <address>" (an address the controller posted),
// "update" (a snapshot soon), "show", "hide", "done" (the last picture is
// read; the memory may take the next).
// From the page: "frame <width> <height> <bytes per row>" (a BGRA picture is
// in the shared memory), "link <address>", "title <text>", "finished",
// "failed" (an address did not load: it forms no web address, or its load
// failed or timed out).

#include <unistd.h>

#include <QByteArray>
#include <QString>

#include <cerrno>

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

// Reads one line from `fd` without its line break, a byte at a time so that
// nothing after it is taken; false at the end of the input, on an error, or
// when the line is longer than `max` bytes.
inline bool readLine(int fd, QByteArray* line, qsizetype max) {
    line->clear();
    for (char byte;;) {
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        if (byte == '\n') return true;
        if (line->size() >= max) return false;
        line->append(byte);
    }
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
