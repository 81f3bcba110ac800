// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/ResolverMessage.h"

#include <QRegularExpression>
#include <QStringList>

namespace velorin::ui {
namespace {

// The line that says what failed: the last one marked as an error, else the
// first with text.
QString errorLine(const QString& answer) {
    const QStringList lines = answer.split(QLatin1Char('\n'));
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->trimmed().startsWith(QLatin1String("ERROR:"))) return line->trimmed();
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty()) return line.trimmed();
    return {};
}

}  // namespace

QString actionableResolverMessage(const QString& answer, qsizetype limit) {
    QString text = errorLine(answer);
    if (text.startsWith(QLatin1String("ERROR:"))) text = text.mid(6).trimmed();
    // "[extractor] id: message": the tag and the name of the video it was after.
    static const QRegularExpression tag(QStringLiteral("^\\[[^\\]]*\\]\\s*(?:[^\\s:]+:\\s+)?"));
    text.remove(tag);
    // The chain of Python causes adds nothing a person can use.
    if (const qsizetype cause = text.indexOf(QLatin1String(" (caused by ")); cause > 0) text.truncate(cause);
    // "<urlopen error [Errno 111] Connection refused>" says "Connection refused".
    static const QRegularExpression wrapped(QStringLiteral("<urlopen error (?:\\[Errno -?\\d+\\]\\s*)?([^>]*)>"));
    text.replace(wrapped, QStringLiteral("\\1"));
    static const QRegularExpression errno_(QStringLiteral("\\[Errno -?\\d+\\]\\s*"));
    text.remove(errno_);
    text = text.simplified();
    if (text.size() <= limit) return text;
    // Cut at the last blank that leaves room for the mark.
    qsizetype cut = text.lastIndexOf(QLatin1Char(' '), limit - 1);
    if (cut <= 0) cut = limit - 1;
    return text.left(cut).trimmed() + QChar(0x2026);
}

}  // namespace velorin::ui
