// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings window's content, 640 points wide: a navigation column of
// three entries ("general", "record", "snapshot") beside the page of the
// chosen entry. The view makes its own model and loads it each time it comes
// on screen; the page shown is built anew from the model, and every choice
// goes straight to the model, which saves it. Navigation changes no setting.
// Escape closes the window.
// The page's row is as tall as the tallest page, so the window's first size
// (the one the page shown first asks for) holds each page whole, with its
// margins.

#include <QWidget>

#include <memory>

#include "home/SettingViewModel.h"
#include "ui/widgets/KeepNoticeLine.h"

class QHBoxLayout;

namespace velorin::ui {

class QDButton;

class SettingView : public QWidget {
    Q_OBJECT

public:
    enum class Page { general, record, snapshot };

    static constexpr int kWidth = 640;
    static constexpr int kNavigationWidth = 172;

    // The folder chooser defaults to the folder dialog.
    explicit SettingView(SettingViewModel::FolderChooser chooser = {}, QWidget* parent = nullptr);

    SettingViewModel& model() { return *settingVM_; }
    Page page() const { return page_; }
    QWidget* pageWidget() const { return pageWidget_; }
    QDButton* navigationEntry(Page page) const;
    // The line under the pages that says a change could not be kept.
    KeepNoticeLine* keepNotice() const { return keepNotice_; }

    // What a navigation entry does: shows its page (built anew).
    void showPage(Page page);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QDButton* makeEntry(Page page, const char* key);

    SettingViewModel* settingVM_;
    Page page_ = Page::general;
    QWidget* pageWidget_ = nullptr;
    QDButton* entries_[3] = {};
    QHBoxLayout* mainRow_ = nullptr;
    KeepNoticeLine* keepNotice_ = nullptr;
};

}  // namespace velorin::ui
