// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/YoutubeViewModel.h"

#include <QStringDecoder>

#include "platform/bundle/UserDefaults.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "ui/pickers/models/BackgroundAddress.h"

namespace velorin::ui {
namespace {

// An answer longer than this is no address.
constexpr std::size_t kMaxResolverAnswerBytes = 1 << 20;

}  // namespace

std::string YoutubeViewModel::resolverPath() {
    const auto chosen = bundle::UserDefaults::standard().stringForKey(kVideoLinkResolverKey);
    if (chosen && !chosen->empty() && chosen->front() == '/') return *chosen;
    return process::findInPath("yt-dlp");
}

std::optional<std::string> YoutubeViewModel::resolveVideoUrl(const std::string& resolver, const std::string& address,
                                                             std::chrono::milliseconds timeout) {
    if (resolver.empty()) {
        log::info("Video link: no resolver (user default VideoLinkResolver, or yt-dlp in PATH)");
        return std::nullopt;
    }
    process::Options options(timeout, kMaxResolverAnswerBytes);
    options.mergeStderr = true;
    // "--" ends the options: an address can never be read as one.
    const auto result = process::run({resolver, "--no-warnings", "-f", "mp4", "-g", "--", address}, options);
    if (!result.started) {
        log::info("Video link: the resolver cannot be started: " + resolver);
        return std::nullopt;
    }
    if (result.timedOut) {
        log::info("Video link: the resolver ran longer than " + std::to_string(timeout.count()) + " ms and was ended");
        return std::nullopt;
    }
    if (result.truncated) {
        log::info("Video link: the resolver's answer is too long");
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(QByteArrayView(result.out.data(), static_cast<qsizetype>(result.out.size())));
    if (decoder.hasError()) {
        log::info("Video link: the resolver's answer is no UTF-8 text");
        return std::nullopt;
    }
    return text.toStdString();
}

void YoutubeViewModel::analyze(std::function<void()> completion) {
    const QString typed = youtubeUrl();
    if (typed.size() < 10 || !typed.contains(QLatin1String("http")) || analyzing()) return;
    setYoutubeUrl(trimmedOfSpaces(typed));
    // Set here, not by the job: a second press at once must see it.
    setAnalyzing(true);
    auto model = handle_.weak();
    dispatch::Queue::global()->async([model, completion = std::move(completion), address = youtubeUrl().toStdString(),
                                      resolver = resolverPath(), timeout = resolverTimeout] {
        const auto answer = resolveVideoUrl(resolver, address, timeout);
        dispatch::postToMain(model, [](YoutubeViewModel& m) { m.setAnalyzing(false); });
        if (!answer || answer->rfind("http", 0) != 0) {
            if (answer) log::info("Video link: the resolver answered no address");
            return;
        }
        // The item is a QObject of the main thread, made and posted there.
        dispatch::Queue::main()->async([url = QString::fromStdString(*answer).trimmed().toStdString(),
                                        completion = std::move(completion)] {
            postAddressBackground(url, BackgroundType::video);
            if (completion) completion();
        });
    });
}

}  // namespace velorin::ui
