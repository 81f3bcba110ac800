// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview window's content: a 28-point strip at the top, and below it the
// preview of the file that sharedPreviewPath named when the view was made
// (nothing while it says "default"). The view keeps that file: a later choice
// in the library opens another window.

#include <QWidget>

#include <string>

namespace velorin::ui {

class MyPreview;

class PreviewQuickLookView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTopStrip = 28;
    static constexpr QSize kInitialSize{960, 568};

    explicit PreviewQuickLookView(QWidget* parent = nullptr);

    // The preview, or null when no file was chosen.
    MyPreview* preview() const { return preview_; }
    QSize sizeHint() const override { return kInitialSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MyPreview* preview_ = nullptr;
};

// A new preview view for the window of the route "previewquickLookview".
QWidget* makePreviewQuickLookView();

}  // namespace velorin::ui
