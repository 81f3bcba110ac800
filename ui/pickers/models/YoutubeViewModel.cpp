// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/YoutubeViewModel.h"

#include <QStringDecoder>

#include "platform/bundle/UserDefaults.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "ui/pickers/models/BackgroundAddress.h"
#include "ui/pickers/models/ResolverMessage.h"

namespace velorin::ui {
namespace {

// An answer longer than this is no address.
constexpr std::size_t kMaxResolverAnswerBytes = 1 << 20;
// How much of a refusing answer the dialog shows.
constexpr qsizetype kShownAnswerCharacters = 80;

}  // namespace

std::string YoutubeViewModel::resolverPath() {
    const auto chosen = bundle::UserDefaults::standard().stringForKey(kVideoLinkResolverKey);
    if (chosen && !chosen->empty() && chosen->front() == '/') return *chosen;
    return process::findInPath("yt-dlp");
}

VideoResolverFault YoutubeViewModel::setupFault(const std::string& resolver) {
    if (resolver.empty()) return VideoResolverFault::missing;
    if (!process::isExecutableFile(resolver)) return VideoResolverFault::notRunnable;
    return VideoResolverFault::none;
}

void YoutubeViewModel::checkResolver() {
    const std::string resolver = resolverPath();
    const VideoResolverFault fault = setupFault(resolver);
    if (fault == VideoResolverFault::missing)
        log::info("Video link: no resolver (user default VideoLinkResolver, or yt-dlp in PATH)");
    else if (fault == VideoResolverFault::notRunnable)
        log::info("Video link: the resolver is no program that can run: " + resolver);
    setResolverFault(fault);
}

std::optional<std::string> YoutubeViewModel::resolveVideoUrl(const std::string& resolver, const std::string& address,
                                                             std::chrono::milliseconds timeout,
                                                             VideoResolverFault* fault) {
    const auto fail = [fault](VideoResolverFault why) {
        if (fault) *fault = why;
        return std::nullopt;
    };
    if (resolver.empty()) {
        log::info("Video link: no resolver (user default VideoLinkResolver, or yt-dlp in PATH)");
        return fail(VideoResolverFault::missing);
    }
    process::Options options(timeout, kMaxResolverAnswerBytes);
    options.mergeStderr = true;
    // The address goes on the resolver's input, as a batch file of one line:
    // on its command line every user of the computer could read it. Named as
    // a file, not "-": for that, yt-dlp first writes a prompt into its answer.
    options.input = address + "\n";
    const auto result = process::run({resolver, "--no-warnings", "-f", "mp4", "-g", "-a", "/dev/stdin"}, options);
    if (!result.started) {
        log::info("Video link: the resolver cannot be started: " + resolver);
        return fail(VideoResolverFault::notStarted);
    }
    if (result.timedOut) {
        log::info("Video link: the resolver ran longer than " + std::to_string(timeout.count()) + " ms and was ended");
        return fail(VideoResolverFault::timedOut);
    }
    if (result.truncated) {
        log::info("Video link: the resolver's answer is too long");
        return fail(VideoResolverFault::unreadable);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(result.out.data(), static_cast<qsizetype>(result.out.size())));
    if (decoder.hasError()) {
        log::info("Video link: the resolver's answer is no UTF-8 text");
        return fail(VideoResolverFault::unreadable);
    }
    return text.toStdString();
}

void YoutubeViewModel::analyze(std::function<void()> completion) {
    const QString typed = youtubeUrl();
    if (typed.size() < 10 || !typed.contains(QLatin1String("http")) || analyzing()) return;
    setYoutubeUrl(trimmedOfSpaces(typed));
    setResolverFault(VideoResolverFault::none);
    // Set here, not by the job: a second press at once must see it.
    setAnalyzing(true);
    auto model = handle_.weak();
    dispatch::Queue::global()->async([model, completion = std::move(completion), address = youtubeUrl().toStdString(),
                                      resolver = resolverPath(), timeout = resolverTimeout] {
        VideoResolverFault fault = VideoResolverFault::none;
        const auto answer = resolveVideoUrl(resolver, address, timeout, &fault);
        QString refusal;
        if (answer && answer->rfind("http", 0) != 0) {
            // The whole answer for the log; the dialog says what a person can act on.
            log::info("Video link: the resolver answered no address: " + QString::fromStdString(*answer).trimmed().toStdString());
            fault = VideoResolverFault::noVideo;
            refusal = actionableResolverMessage(QString::fromStdString(*answer), kShownAnswerCharacters);
        }
        dispatch::postToMain(model, [fault, refusal](YoutubeViewModel& m) {
            m.setAnalyzing(false);
            if (fault == VideoResolverFault::none) return;
            m.setResolverAnswer(refusal);
            m.setResolverFault(fault);
        });
        if (fault != VideoResolverFault::none) return;
        // The item is a QObject of the main thread, made and posted there.
        dispatch::Queue::main()->async([url = QString::fromStdString(*answer).trimmed().toStdString(),
                                        completion = std::move(completion)] {
            postAddressBackground(url, BackgroundType::video);
            if (completion) completion();
        });
    });
}

}  // namespace velorin::ui
