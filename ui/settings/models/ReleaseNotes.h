// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sections of release notes. The notes are lines of text; a line holding
// four hyphens "----" anywhere opens a section named by the line with every
// "-" taken out ("----en----" opens "en"). Lines before the first marker
// belong to the first section; empty lines are dropped; a section's lines are
// joined with "\r\n"; a later section of the same name replaces an earlier.

#include <QMap>
#include <QString>
#include <QStringList>

namespace velorin::ui {

// The lines of `text`, split at every line break: LF, CR, CR LF (one break),
// VT, FF, NEL (U+0085), LS (U+2028) and PS (U+2029); empty lines dropped.
QStringList releaseNoteLines(const QString& text);

// Section name to section text.
QMap<QString, QString> releaseNoteSections(const QString& text);

}  // namespace velorin::ui
