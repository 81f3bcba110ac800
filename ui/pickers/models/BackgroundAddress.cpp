// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/BackgroundAddress.h"

#include "core/NotificationDefines.h"
#include "home/BackgroundItem.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin::ui {
namespace {

// Turns typed text into a posted background item. The address gets its prefix, loses outer blanks
// through this predicate and goes back to the caller through the store callback; only then does
// the scheme test decide whether an item is built and posted.
bool space(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

}  // namespace

QString trimmedOfSpaces(const QString& text) {
    // Blank-only text moves start up to end, so the second loop never runs and the result is
    // empty.
    qsizetype start = 0, end = text.size();
    while (start < end && space(text[start])) ++start;
    while (end > start && space(text[end - 1])) --end;
    return text.mid(start, end - start);
}

bool addAddressBackground(const QString& typed, const std::function<void(const QString&)>& store, BackgroundType type) {
    QString address = typed;
    if (address.startsWith(QLatin1String("www"))) {
        address = QLatin1String("https://") + address;
        store(address);
    }
    address = trimmedOfSpaces(address);
    store(address);
    if (!address.startsWith(QLatin1String("http"))) return false;
    postAddressBackground(address.toStdString(), type);
    return true;
}

void postAddressBackground(const std::string& url, BackgroundType type) {
    auto item = std::make_shared<BackgroundItem>();
    item->type = type;
    item->url = url;
    item->local = false;
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::addBackground, BackgroundItemRef(item));
}

}  // namespace velorin::ui
