// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What of a link resolver's refusal a person can act on. A resolver such as
// yt-dlp answers a page it cannot use with a line like
//   ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno
//   111] Connection refused> (caused by URLError(ConnectionRefusedError(...)))
// of which "Unable to download webpage: Connection refused" is the part that
// says what went wrong: its error line without the "ERROR:" mark, the
// extractor's tag and the video's name before the message, the wrapped
// library error reduced to its words, and without the chain of causes. The
// result is cut at a word to at most `limit` characters, "…" marking a cut.

#include <QString>

namespace velorin::ui {

QString actionableResolverMessage(const QString& answer, qsizetype limit);

}  // namespace velorin::ui
