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
    QString message = errorLine(answer);
    if (message.startsWith(QLatin1String("ERROR:"))) message = message.mid(6).trimmed();
    // "[extractor] id: message": the tag and the name of the video it was after.
    static const QRegularExpression tag(QStringLiteral("^\\[[^\\]]*\\]\\s*(?:[^\\s:]+:\\s+)?"));
    message.remove(tag);
    // The chain of Python causes adds nothing a person can use.
    if (const qsizetype cause = message.indexOf(QLatin1String(" (caused by ")); cause > 0) message.truncate(cause);
    // "<urlopen error [Errno 111] Connection refused>" says "Connection refused".
    static const QRegularExpression wrapped(QStringLiteral("<urlopen error (?:\\[Errno -?\\d+\\]\\s*)?([^>]*)>"));
    message.replace(wrapped, QStringLiteral("\\1"));
    static const QRegularExpression errno_(QStringLiteral("\\[Errno -?\\d+\\]\\s*"));
    message.remove(errno_);
    message = message.simplified();
    if (message.size() <= limit) return message;
    // Cut at the last blank that leaves room for the mark.
    qsizetype cut = message.lastIndexOf(QLatin1Char(' '), limit - 1);
    if (cut <= 0) cut = limit - 1;
    return message.left(cut).trimmed() + QChar(0x2026);
}

}  // namespace velorin::ui
