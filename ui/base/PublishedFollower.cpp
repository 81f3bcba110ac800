// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/PublishedFollower.h"

#include <QMetaMethod>
#include <QMetaProperty>

namespace velorin::ui {

// Connects the change signals of a model's properties, found through Qt's meta-object data, to one
// slot that runs the stored callback, which may be empty.
PublishedFollower::PublishedFollower(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {}

void PublishedFollower::follow(const QObject& model) {
    const QMetaObject* meta = model.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("announce()"));
    // Starting at QObject's own property count skips objectName; properties sharing one signal
    // connect once each.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) connect(&model, property.notifySignal(), this, slot);
    }
}

void PublishedFollower::announce() {
    if (changed_) changed_();
}

}  // namespace velorin::ui
