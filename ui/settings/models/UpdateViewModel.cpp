// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/models/UpdateViewModel.h"

#include <QStringList>

#include "platform/bundle/Bundle.h"
#include "platform/bundle/Localizations.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/http/Http.h"
#include "ui/settings/models/ReleaseNotes.h"
#include "ui/settings/models/UpdateAnswer.h"
#include "ui/settings/models/UpdateRequest.h"

namespace velorin::ui {
namespace {

// Runs an update check and holds its result as properties for the view. A check starts on the
// calling thread, does the exchange and the parsing on a background queue, and posts its changes
// back to the main thread. There, the release's date is compared with the build's own to choose
// between a message and the release notes in the user's language.
QString localized(const char* key) { return QString::fromStdString(bundle::localizedString(key)); }

// The build's release date: not a text of the sources' string table, but
// written into the build's table when the build is made (cmake/WriteStrings.cmake).
constexpr const char* kReleaseDateKey = "release_date";

}  // namespace

UpdateViewModel::UpdateViewModel(QObject* parent)
    : QObject(parent),
      localization_([] { return bundle::preferredLocalization(); }) {}

UpdateViewModel::~UpdateViewModel() = default;

void UpdateViewModel::check() {
    setChecking(true);
    // Set before the request is built, so the reason is already in the model when the check ends
    // early for lack of a request.
    setServiceFault(updateServiceFault());
    auto request = latestReleaseRequest();
    if (!request) {
        setChecking(false);
        return;
    }
    // The job captures a weak handle and its own request, not this; the model is touched only in
    // the blocks posted to the main thread.
    dispatch::Queue::global()->async([model = handle_.weak(), request = std::move(*request)] {
        const http::Response response = http::perform(request);
        // Every outcome ends the check first.
        dispatch::postToMain(model, [](UpdateViewModel& m) { m.setChecking(false); });
        if (!response.ok) return;  // no connection, time-out, too large: nothing to say
        auto timeline = readUpdateAnswer(response.status, response.body);
        if (!timeline) return;
        dispatch::postToMain(model, [timeline = std::move(*timeline)](UpdateViewModel& m) { m.apply(timeline); });
    });
}

void UpdateViewModel::apply(const ProductTimeline& timeline) {
    // Cleared first, so that each early return below leaves the button hidden.
    setShowUpdate(false);
    if (timeline.productVersion) setReleaseVersion(QString::fromStdString(*timeline.productVersion));
    if (!timeline.publishTime) {
        setUpdateInfo(localized("Update_Window_Message_Failed"));
        return;
    }
    setReleaseDate(formatReleaseDate(QString::fromStdString(*timeline.publishTime)));
    // A build date that isn't a number counts as 0, so any published number above 0 is newer.
    // Year, month, day order lets dates compare as numbers: 20300210 is newer than 20300105, and
    // equal dates are not an update.
    const std::uint64_t built = parseUnsignedDecimal(bundle::localizedString(kReleaseDateKey)).value_or(0);
    const auto published = parseUnsignedDecimal(*timeline.publishTime);
    if (!published || built >= *published) {
        setUpdateInfo(localized("Update_Window_Message_NewVersion"));
        return;
    }
    setShowUpdate(true);
    if (!timeline.description) return;
    const auto sections = releaseNoteSections(QString::fromStdString(*timeline.description));
    auto chosen = sections.constFind(updateLanguageCode());
    if (chosen == sections.cend()) chosen = sections.constFind(QStringLiteral("en"));
    if (chosen == sections.cend()) return;
    setUpdateInfo(*chosen);
}

QString UpdateViewModel::formatReleaseDate(const QString& text) {
    // Counts whole characters, not UTF-16 units, so a slice can't split a surrogate pair.
    // "20300210" becomes "10-02-2030"; text of another length is returned unchanged.
    const QList<uint> characters = text.toUcs4();
    if (characters.size() != 8) return text;
    auto part = [&](qsizetype from, qsizetype count) {
        const QList<uint> slice = characters.mid(from, count);
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(slice.constData()), slice.size());
    };
    return part(6, 2) + QLatin1Char('-') + part(4, 2) + QLatin1Char('-') + part(0, 4);
}

QString UpdateViewModel::updateLanguageCode() const {
    static const QStringList chinese = {QStringLiteral("zh-Hans"),    QStringLiteral("zh-Hans-CN"),
                                        QStringLiteral("zh-Hans-US"), QStringLiteral("zh-Hant-CN"),
                                        QStringLiteral("zh-TW"),      QStringLiteral("zh-HK")};
    // Asked anew on each call, with "en" when no function is set. The match is exact, and the
    // result is a section name in the notes.
    const QString preferred = QString::fromStdString(localization_ ? localization_() : std::string("en"));
    return chinese.contains(preferred) ? QStringLiteral("cn") : QStringLiteral("en");
}

}  // namespace velorin::ui
