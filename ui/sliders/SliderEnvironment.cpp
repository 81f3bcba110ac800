// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/sliders/SliderEnvironment.h"

#include "ui/sliders/SliderView.h"

namespace velorin::ui::environment_detail {

// Keeps settings as dynamic properties on widgets, which nearest finds by walking up the parents.
// Storing an invalid value removes the property, and the refresh must follow the write so sliders
// read the new state.
void store(QWidget* subtree, const char* key, const QVariant& value) {
    if (!subtree) return;
    subtree->setProperty(key, value);
    // findChildren returns descendants only, so the subtree root needs its own check.
    if (auto* slider = qobject_cast<SliderView*>(subtree)) slider->refreshFromEnvironment();
    for (SliderView* slider : subtree->findChildren<SliderView*>()) slider->refreshFromEnvironment();
}

QVariant nearest(const QWidget* widget, const char* key) {
    for (const QWidget* at = widget; at; at = at->parentWidget()) {
        QVariant value = at->property(key);
        if (value.isValid()) return value;
    }
    return {};
}

}  // namespace velorin::ui::environment_detail
