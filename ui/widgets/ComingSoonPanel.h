// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool panels of tools still to come (virtual human, AR): a notice
// picture, a title, a description and the "coming soon" picture, in one
// column centred in the panel. The notice picture reaches `noticeRise`
// points above its slot in the column (the column is that much shorter), so
// the children are placed by hand: box layouts have no negative spacing.

#include <QLabel>
#include <QWidget>

#include <QPixmap>
#include <QString>

namespace velorin::ui {

class ComingSoonPanel : public QWidget {
    Q_OBJECT

public:
    struct Look {
        QPixmap notice;       // image asset
        int noticeRise;       // points the notice reaches above its slot
        QString title;        // localized
        QString description;  // localized
    };

    explicit ComingSoonPanel(const Look& look, QWidget* parent = nullptr);

    // Shows another tool: only the notice, its rise, the title and the
    // description change.
    void setLook(const Look& look);
    const Look& look() const { return look_; }

    QLabel* notice() const { return notice_; }
    QLabel* title() const { return title_; }
    QLabel* description() const { return description_; }
    QLabel* comingSoon() const { return comingSoon_; }
    // The top of the notice's slot in the column.
    int noticeSlotTop() const { return noticeSlotTop_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnHeight(int width) const;
    void place();

    Look look_;
    QLabel* notice_;
    QLabel* title_;
    QLabel* description_;
    QLabel* comingSoon_;
    int noticeSlotTop_ = 0;
};

// The panel of the virtual-human tool.
class VRDetailView : public ComingSoonPanel {
    Q_OBJECT
public:
    static Look vrLook();
    explicit VRDetailView(QWidget* parent = nullptr) : ComingSoonPanel(vrLook(), parent) {}
};

// The panel of the AR tool.
class ARDetailView : public ComingSoonPanel {
    Q_OBJECT
public:
    static Look arLook();
    explicit ARDetailView(QWidget* parent = nullptr) : ComingSoonPanel(arLook(), parent) {}
};

}  // namespace velorin::ui
