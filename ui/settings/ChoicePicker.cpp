// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/ChoicePicker.h"

#include <QSignalBlocker>

#include "ui/base/QD_Color.h"

namespace velorin::ui {

// Each entry's tag is stored as the item's data, so the model deals in tags and never in row
// positions. A user's choice leaves through write_, which is empty until bind() and is tested for
// that.
ChoicePicker::ChoicePicker(const std::vector<Entry>& entries, QSize size, QWidget* parent) : QComboBox(parent) {
    setFixedSize(size);
    setFocusPolicy(Qt::NoFocus);
    QPalette p = palette();
    p.setColor(QPalette::Highlight, QD_Color::qd_brand());
    p.setColor(QPalette::HighlightedText, QD_Color::qd_white());
    setPalette(p);
    for (const auto& entry : entries) addItem(entry.text, entry.tag);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (write_ && index >= 0) write_(tagAt(index));
    });
}

void ChoicePicker::showTag(int tag) {
    const QSignalBlocker quiet(this);
    // findData() gives -1 for an unknown tag, and index -1 clears the box.
    setCurrentIndex(findData(tag));
}

// An index out of range gives 0, the value of an invalid QVariant.
int ChoicePicker::tagAt(int index) const { return itemData(index).toInt(); }

std::vector<int> ChoicePicker::tags() const {
    std::vector<int> all;
    for (int i = 0; i < count(); ++i) all.push_back(tagAt(i));
    return all;
}

}  // namespace velorin::ui
