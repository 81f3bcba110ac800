// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update check behind the update window: asks the update service for the
// latest release of this product, compares its publishing date with the
// build's "release_date" and publishes the version, the date, a message or
// the release notes in the user's language and whether the update button is
// offered.
//
// check() sets `checking` and sends the request on the global queue; its
// answer comes back on the main queue: first `checking` false, then apply()
// with the release read from a good answer. The work holds the model weakly:
// an answer that arrives after the model is gone is dropped. Published
// fields change on the main thread only.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "home/Published.h"
#include "ui/base/ModelHandle.h"
#include "ui/settings/models/ProductTimeline.h"
#include "ui/settings/models/UpdateRequest.h"

namespace velorin::ui {

class UpdateViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString releaseVersion READ releaseVersion WRITE setReleaseVersion NOTIFY releaseVersionChanged)
    Q_PROPERTY(QString releaseDate READ releaseDate WRITE setReleaseDate NOTIFY releaseDateChanged)
    Q_PROPERTY(QString updateInfo READ updateInfo WRITE setUpdateInfo NOTIFY updateInfoChanged)
    Q_PROPERTY(bool showUpdate READ showUpdate WRITE setShowUpdate NOTIFY showUpdateChanged)
    Q_PROPERTY(bool checking READ checking WRITE setChecking NOTIFY checkingChanged)

public:
    // The first of the bundle's localizations that the user prefers ("en").
    using Localization = std::function<std::string()>;

    explicit UpdateViewModel(QObject* parent = nullptr);
    ~UpdateViewModel() override;

    VELORIN_PUBLISHED(QString, releaseVersion, setReleaseVersion);
    VELORIN_PUBLISHED(QString, releaseDate, setReleaseDate);
    VELORIN_PUBLISHED(QString, updateInfo, setUpdateInfo);
    VELORIN_PUBLISHED(bool, showUpdate, setShowUpdate) = false;
    VELORIN_PUBLISHED(bool, checking, setChecking) = false;
    // Why the last check could not ask the update service (its user default
    // is not set or not usable), shown in the window in place of the notes.
    VELORIN_PUBLISHED(UpdateServiceFault, serviceFault, setServiceFault) = UpdateServiceFault::none;

public:
    // Starts one check and returns at once. Without an update service (the
    // user default is empty or no https address) nothing is sent, `checking`
    // is false again at once and `serviceFault` says why.
    void check();
    // Puts one release into the published fields (main thread).
    void apply(const ProductTimeline& timeline);

    // "yyyyMMdd" (any eight characters) as "dd-MM-yyyy"; other texts unchanged.
    static QString formatReleaseDate(const QString& text);
    // "cn" for the Chinese localizations of the notes, else "en".
    QString updateLanguageCode() const;

    void setPreferredLocalization(Localization localization) { localization_ = std::move(localization); }

Q_SIGNALS:
    void releaseVersionChanged();
    void releaseDateChanged();
    void updateInfoChanged();
    void showUpdateChanged();
    void checkingChanged();
    void serviceFaultChanged();

private:
    Localization localization_;
    // What the work on other queues holds weakly.
    ModelHandle<UpdateViewModel> handle_{this};
};

}  // namespace velorin::ui
