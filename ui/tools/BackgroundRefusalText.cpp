// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/BackgroundRefusalText.h"

#include <filesystem>

#include "ui/base/Resources.h"

namespace velorin::ui {

namespace {

// `as` is the prefix of the two reasons that name what the file was to be.
QString reasonText(const BackgroundRefusal& refusal, const char* as) {
    using Reason = BackgroundRefusal::Reason;
    // Each case returns by itself and there is no default label, so a compiler that checks enum
    // switches can point here when a reason is added.
    switch (refusal.reason) {
    case Reason::unreadable: return Resources::text("background_refused_unreadable");
    case Reason::empty: return Resources::text("background_refused_empty");
    case Reason::fileTooLarge: return Resources::text("background_refused_file_too_large");
    // The key is built at run time: "brand" gives "brand_refused_not_picture".
    case Reason::notAPicture: return Resources::text(std::string(as) + "_refused_not_picture");
    case Reason::tooLarge:
        // Chained arg calls fill the lowest-numbered placeholder first, so width comes before
        // height.
        return Resources::text(std::string(as) + "_refused_too_large").arg(refusal.width).arg(refusal.height);
    case Reason::damaged: return Resources::text("background_refused_damaged");
    case Reason::unplayable: return Resources::text("background_refused_unplayable");
    case Reason::soundOnly: return Resources::text("background_refused_sound_only");
    case Reason::otherMovie: return Resources::text("background_refused_other_movie");
    case Reason::notCopied: return Resources::text("background_refused_not_copied");
    }
    // Reached only by a value outside the cases above; the sentence then has no reason in it.
    return {};
}

}  // namespace

QString backgroundRefusalText(const std::string& path, const BackgroundRefusal& refusal) {
    const QString name = QString::fromStdString(std::filesystem::path(path).filename().string());
    // Both values go in by one arg call, so a file name that itself contains "%2" is not filled in
    // again.
    return Resources::text("background_refused").arg(name, reasonText(refusal, "background"));
}

QString logoRefusalReason(const BackgroundRefusal& refusal) { return reasonText(refusal, "brand"); }

}  // namespace velorin::ui
