// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pop-up picker of the settings window: a fixed-size combo box whose
// entries each carry a tag, bound two ways to an integer of a model.
//
// Choosing an entry, the shown one again included (`activated`), writes its
// tag. A change of the model's value is shown under a QSignalBlocker, so the
// picker never echoes it back; a value that no entry carries shows no entry.
// The popup's selection is drawn in qd_brand.

#include <QComboBox>
#include <QString>

#include <functional>
#include <vector>

namespace velorin::ui {

class ChoicePicker : public QComboBox {
    Q_OBJECT

public:
    struct Entry {
        QString text;
        int tag;
    };

    ChoicePicker(const std::vector<Entry>& entries, QSize size, QWidget* parent = nullptr);

    // Shows `read()` now and after each `changed` of `model`; a choice calls `write(tag)`.
    template <class Model, class Signal>
    void bind(Model* model, Signal changed, std::function<int()> read, std::function<void(int)> write) {
        read_ = std::move(read);
        write_ = std::move(write);
        connect(model, changed, this, [this] { showTag(read_()); });
        showTag(read_());
    }

    // The entry that carries `tag` becomes the shown one, without signals.
    void showTag(int tag);
    int tagAt(int index) const;
    // Tags of the entries in order.
    std::vector<int> tags() const;

private:
    std::function<int()> read_;
    std::function<void(int)> write_;
};

}  // namespace velorin::ui
