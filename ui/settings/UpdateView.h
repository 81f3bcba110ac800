// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The update window's content, 520 points wide: the latest version and its
// date (each title shown only once there is a value for it, in its place)
// over two panes in one place. While the model checks, the progress
// pane (a sliding bar and "Update_Window_Message"); afterwards the result
// pane (the message or release notes, scrolling, and below them the
// "Update_Now" button, shown only for a newer release and inert while
// hidden, its place kept). Each time the view comes on screen it starts a
// check. The button opens the bundle's "velorin_product_url" in the browser;
// nothing of the answer is opened. Without a usable update service, and no
// earlier answer to show, a notice in place of the release row and the
// notes says what is missing and where to set it. Escape closes the window.

#include <QWidget>

#include <memory>

#include "ui/settings/models/UpdateViewModel.h"

class QLabel;
class QScrollArea;
class QSequentialAnimationGroup;

namespace velorin::ui {

class QDButton;
class SetupNotice;

// The bar of the progress pane: a 360 x 12 track and a 60 x 12 slider that
// runs from end to end and back while `setRunning(true)`.
class ProgressSlider : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTrackWidth = 360;
    static constexpr int kSliderWidth = 60;
    static constexpr int kHeight = 12;
    static constexpr double kTravel = 150;

    explicit ProgressSlider(QWidget* parent = nullptr);
    ~ProgressSlider() override;
    void setRunning(bool running);
    bool isRunning() const;
    // The slider's centre from the track's centre.
    double offset() const { return offset_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double offset_ = kTravel;
    QSequentialAnimationGroup* motion_;
};

class UpdateView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 520;
    // The height a new window opens with; the notes scroll within it.
    static constexpr int kInitialHeight = 320;

    explicit UpdateView(std::unique_ptr<UpdateViewModel> model = std::make_unique<UpdateViewModel>(),
                        QWidget* parent = nullptr);

    QSize sizeHint() const override { return {kWidth, kInitialHeight}; }

    UpdateViewModel& model() { return *updateVM_; }
    QWidget* resultPane() const { return resultPane_; }
    QWidget* progressPane() const { return progressPane_; }
    QWidget* buttonRow() const { return buttonRow_; }
    // The release row and the divider under it.
    QWidget* releaseBand() const { return releaseBand_; }
    QWidget* releaseDivider() const { return releaseDivider_; }
    QDButton* updateButton() const { return updateButton_; }
    QScrollArea* notesArea() const { return notesArea_; }
    QLabel* notes() const { return notes_; }
    ProgressSlider* slider() const { return slider_; }
    SetupNotice* notice() const { return notice_; }

    // What the update button does: the product page in the browser, or a
    // notice beside `from` that no program could open it.
    static void openProductPage(QWidget* from);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showModel();

    UpdateViewModel* updateVM_;
    QWidget* releaseBand_ = nullptr;
    QWidget* releaseDivider_ = nullptr;
    QLabel* versionTitle_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* dateTitle_ = nullptr;
    QLabel* date_ = nullptr;
    QWidget* resultPane_ = nullptr;
    QWidget* progressPane_ = nullptr;
    QWidget* buttonRow_ = nullptr;
    QDButton* updateButton_ = nullptr;
    QScrollArea* notesArea_ = nullptr;
    QLabel* notes_ = nullptr;
    ProgressSlider* slider_ = nullptr;
    SetupNotice* notice_ = nullptr;
};

}  // namespace velorin::ui
