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
// - What stands in the way is published for the dialog to say: checkResolver()
//   (when the dialog shows) finds a missing or unusable resolver; a resolution
//   that posts nothing says why (it could not start, ran too long, answered
//   nothing readable or no address, whose first line is kept). A new
//   resolution clears it.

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

enum class VideoResolverFault {
    none,
    missing,      // no resolver: no absolute path under the key and no yt-dlp in PATH
    notRunnable,  // the path under the key is no program that can run
    notStarted,   // the resolver could not be started
    timedOut,     // it ran longer than the time-out and was ended
    unreadable,   // its answer was no UTF-8 text or too long
    noVideo,      // it answered no address (what it said: resolverAnswer)
};

class YoutubeViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool analyzing READ analyzing WRITE setAnalyzing NOTIFY analyzingChanged)
    Q_PROPERTY(QString youtubeUrl READ youtubeUrl WRITE setYoutubeUrl NOTIFY youtubeUrlChanged)

public:
    explicit YoutubeViewModel(QObject* parent = nullptr) : QObject(parent) {}

    VELORIN_PUBLISHED(bool, analyzing, setAnalyzing) = false;
    VELORIN_PUBLISHED(QString, youtubeUrl, setYoutubeUrl);
    VELORIN_PUBLISHED(VideoResolverFault, resolverFault, setResolverFault) = VideoResolverFault::none;
    // What a person can act on in an answer that named no video (at most 80
    // characters; the whole answer is in the log).
    VELORIN_PUBLISHED(QString, resolverAnswer, setResolverAnswer);

public:
    std::chrono::milliseconds resolverTimeout{std::chrono::seconds(120)};

    void analyze(std::function<void()> completion);
    // Publishes whether a resolver is there to run (missing, notRunnable or none).
    void checkResolver();

    // The resolver's whole answer for `address`, or nothing when it could not
    // run, ran too long or answered no UTF-8 text (`fault`, when given, says
    // which). Blocks the calling thread.
    static std::optional<std::string> resolveVideoUrl(const std::string& resolver, const std::string& address,
                                                      std::chrono::milliseconds timeout,
                                                      VideoResolverFault* fault = nullptr);
    // The resolver program's path; empty when there is none.
    static std::string resolverPath();
    // Whether that path names a program that can run.
    static VideoResolverFault setupFault(const std::string& resolver);

Q_SIGNALS:
    void analyzingChanged();
    void youtubeUrlChanged();
    void resolverFaultChanged();
    void resolverAnswerChanged();

private:
    ModelHandle<YoutubeViewModel> handle_{this};
};

}  // namespace velorin::ui
