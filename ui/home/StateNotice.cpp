// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/StateNotice.h"

#include <QLabel>
#include <QPointer>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"

namespace velorin::ui {

// Turns a model's state into a notice that is shown or hidden. Each factory builds a StateNotice
// whose words function returns a resource key or null, ties the model's change signals to
// refresh() through follow(), and calls refresh() once for the state that already holds. The
// functions keep their model in a QPointer, so a destroyed model gives no words and the next
// refresh() hides the notice.
StateNotice::StateNotice(QWidget* over, int maxWidth, const QString& name, const QString& textName, Words words,
                         Detail detail)
    : PreviewNotice(over, Edge::bottom, maxWidth), words_(std::move(words)), detail_(std::move(detail)) {
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    text()->setObjectName(textName);
}

void StateNotice::refresh() {
    const char* words = words_ ? words_() : nullptr;
    // The text is set before the notice shows; when it hides, the old text simply stays in the
    // label.
    if (words) {
        // detail_ is asked only when the text has a %1 to fill, so a detail may be given even if
        // just some of the words use it.
        const QString text = Resources::text(words);
        this->text()->setText(detail_ && text.contains(QLatin1String("%1")) ? text.arg(detail_()) : text);
    }
    showNotice(words != nullptr);
}

namespace {

// The words `words` while one of the watch's flags holds.
StateNotice* watchNotice(PhoneSendingWatch& watch, QWidget* over, const QString& name, const QString& textName,
                         const bool& (PhoneSendingWatch::*flag)() const, void (PhoneSendingWatch::*changed)(),
                         const char* words) {
    QPointer<PhoneSendingWatch> model(&watch);
    auto* notice = new StateNotice(over, 560, name, textName, [model, flag, words]() -> const char* {
        // flag is a pointer to a member function, which lets one body serve both stoppedSending
        // and phoneLeft. It is called at every refresh(), so the answer is current.
        return model && (model->*flag)() ? words : nullptr;
    });
    notice->follow(&watch, changed);
    // follow() only connects; without this call a flag raised earlier would stay unseen until its
    // next change.
    notice->refresh();
    return notice;
}

}  // namespace

StateNotice* StateNotice::phoneStoppedSending(PhoneSendingWatch& watch, QWidget* over) {
    return watchNotice(watch, over, QStringLiteral("sendingNotice"), QStringLiteral("sendingNoticeText"),
                       &PhoneSendingWatch::stoppedSending, &PhoneSendingWatch::stoppedSendingChanged,
                       "phone_stopped_sending");
}

StateNotice* StateNotice::phoneLeft(PhoneSendingWatch& watch, QWidget* over) {
    return watchNotice(watch, over, QStringLiteral("phoneLeftNotice"), QStringLiteral("phoneLeftText"),
                       &PhoneSendingWatch::phoneLeft, &PhoneSendingWatch::phoneLeftChanged, "phone_left");
}

namespace {

// The words for a movie that cannot be played.
const char* videoFaultWords(const BackgroundsModel::VideoFault& fault) {
    // Two yes-or-no answers pick one of four keys: remote chooses between the video and movie
    // words, and any failure other than unreachable counts as no video. A local file that is
    // unreachable gives "background_movie_unreadable".
    const bool unreachable = fault.failure == avfoundation::PlayerItem::Failure::unreachable;
    if (fault.remote) return unreachable ? "background_video_unreachable" : "background_video_no_video";
    return unreachable ? "background_movie_unreadable" : "background_movie_no_video";
}

}  // namespace

StateNotice* StateNotice::backgroundEnded(BackgroundsModel& backgrounds, QWidget* over) {
    QPointer<BackgroundsModel> model(&backgrounds);
    auto* notice = new StateNotice(
        over, 480, QStringLiteral("backgroundEndedNotice"), QStringLiteral("backgroundEndedText"),
        [model]() -> const char* {
            if (!model) return nullptr;
            // An ended background comes before a page that did not load: if both flags hold, the
            // words for the end are shown.
            if (model->backgroundEnded()) {
                switch (model->endedBackground()) {
                case BackgroundType::video: return videoFaultWords(model->videoFault());
                case BackgroundType::webbrowser:
                    return model->webPageFault() == BackgroundsModel::WebPageFault::cannotStart
                               ? "background_web_page_cannot_start"
                               : "background_web_page_stopped";
                // Every type other than video and webbrowser gets the closed-window words.
                default: return "background_window_closed";
                }
            }
            return model->webPageNotLoaded() ? "background_web_page_not_loaded" : nullptr;
        },
        [model] { return model ? QString::fromStdString(model->videoFault().detail) : QString(); });
    // The words depend on two flags, so both signals must lead to refresh().
    notice->follow(&backgrounds, &BackgroundsModel::backgroundEndedChanged);
    notice->follow(&backgrounds, &BackgroundsModel::webPageNotLoadedChanged);
    notice->refresh();
    return notice;
}

StateNotice* StateNotice::webPageLoading(BackgroundsModel& backgrounds, QWidget* over) {
    QPointer<BackgroundsModel> model(&backgrounds);
    auto* notice = new StateNotice(over, 480, QStringLiteral("webPageLoadingNotice"),
                                   QStringLiteral("webPageLoadingText"), [model]() -> const char* {
                                       return model && model->webPageLoading() ? "background_web_page_loading"
                                                                               : nullptr;
                                   });
    notice->setStripe(QD_Color::qd_brand());
    notice->follow(&backgrounds, &BackgroundsModel::webPageLoadingChanged);
    notice->refresh();
    return notice;
}

StateNotice* StateNotice::cannotKeepUp(EffectPaceWatch& watch, QWidget* over) {
    QPointer<EffectPaceWatch> model(&watch);
    auto* notice = new StateNotice(
        over, 560, QStringLiteral("keepUpNotice"), QStringLiteral("keepUpText"),
        [model]() -> const char* { return model && model->cannotKeepUp() ? "effects_cannot_keep_up" : nullptr; },
        [model] {
            // Pictures 1920 wide and 1080 high give "1920 × 1080". The size is read during
            // refresh(), not when the notice is made.
            return model ? QStringLiteral("%1 × %2").arg(model->pictureWidth()).arg(model->pictureHeight())
                         : QString();
        });
    notice->follow(&watch, &EffectPaceWatch::cannotKeepUpChanged);
    notice->refresh();
    return notice;
}

}  // namespace velorin::ui
