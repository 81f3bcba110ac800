// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model of the video-page dialog: the address of a page of an online
// video service, resolved by an outside program into the video's own address,
// which is posted as a new video background.
//
// - The resolver is the user default "VideoLinkResolver" when that is an
//   absolute path, else "yt-dlp" from PATH. It runs without a shell:
//     <resolver> --no-warnings -f mp4 -g -- <address>
//   with standard input /dev/null and standard error merged, in order, into
//   standard output. Nothing else is asked of it (no update, no download).
// - analyze(): ignored for an address of fewer than 10 characters, one
//   without "http", or while `analyzing`; otherwise the address is trimmed of
//   spaces and tabs in place, `analyzing` turns true at once and the resolver
//   runs on the global queue. An answer starting with "http" (as received),
//   trimmed of white space at both ends, becomes the background's address,
//   all of it (two lines stay joined by their line break), whatever the exit
//   status. Output that is no UTF-8, overlong, or a resolver that ran longer
//   than `resolverTimeout` (it is killed) posts nothing. `analyzing` turns
//   false on the main queue when the resolver has ended; the completion runs
//   on the main queue after a post, and never without one.
// - A resolution outlives its model: it still posts; what it would tell the
//   model then is dropped.

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "home/Published.h"
#include "ui/base/ModelHandle.h"

namespace velorin::ui {

inline constexpr const char* kVideoLinkResolverKey = "VideoLinkResolver";

class YoutubeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool analyzing READ analyzing WRITE setAnalyzing NOTIFY analyzingChanged)
    Q_PROPERTY(QString youtubeUrl READ youtubeUrl WRITE setYoutubeUrl NOTIFY youtubeUrlChanged)

public:
    explicit YoutubeViewModel(QObject* parent = nullptr) : QObject(parent) {}

    VELORIN_PUBLISHED(bool, analyzing, setAnalyzing) = false;
    VELORIN_PUBLISHED(QString, youtubeUrl, setYoutubeUrl);

public:
    std::chrono::milliseconds resolverTimeout{std::chrono::seconds(120)};

    void analyze(std::function<void()> completion);

    // The resolver's whole answer for `address`, or nothing when it could not
    // run, ran too long or answered no UTF-8 text. Blocks the calling thread.
    static std::optional<std::string> resolveVideoUrl(const std::string& resolver, const std::string& address,
                                                      std::chrono::milliseconds timeout);
    // The resolver program's path; empty when there is none.
    static std::string resolverPath();

Q_SIGNALS:
    void analyzingChanged();
    void youtubeUrlChanged();

private:
    ModelHandle<YoutubeViewModel> handle_{this};
};

}  // namespace velorin::ui
