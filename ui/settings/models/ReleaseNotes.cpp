// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/models/ReleaseNotes.h"

namespace velorin::ui {
namespace {

// Cuts release notes into named sections, one per language marker. The text is first split into
// non-empty lines, then the lines are gathered under the latest marker and stored when the next
// marker or the end is reached.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
        case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
        default: return false;
    }
}

}  // namespace

QStringList releaseNoteLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The position past the last character counts as a break, so a final line without one is
        // still added.
        if (i < text.size() && !isLineBreak(text[i])) continue;
        if (i > start) lines.append(text.mid(start, i - start));
        // CR LF is one break; the empty line it would leave is dropped anyway.
        start = i + 1;
    }
    return lines;
}

QMap<QString, QString> releaseNoteSections(const QString& text) {
    QMap<QString, QString> sections;
    QString name;
    QString current;
    for (const QString& line : releaseNoteLines(text)) {
        if (line.contains(QLatin1String("----"))) {
            // A marker of hyphens alone leaves the name empty, so the lines after it flow into the
            // next named section.
            if (!name.isEmpty()) {
                sections.insert(name, current);
                current.clear();
            }
            name = QString(line).remove(QLatin1Char('-'));
            continue;
        }
        if (current.isEmpty()) current = line;
        else current += QLatin1String("\r\n") + line;
    }
    if (!name.isEmpty()) sections.insert(name, current);
    return sections;
}

}  // namespace velorin::ui
