// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone chooser: the phones of a phone list (or a not-found notice while
// it knows none) beside a short connection guide with the store buttons and
// a help link. Coming on screen it makes its list the one that follows the
// device registry and refreshes it; picking a phone posts the choice and
// closes the chooser through its binding. Under the guide, while the list
// says so, a line tells that Android phones cannot connect over USB, and why.

#include <QPointer>
#include <QStackedLayout>

#include <vector>

#include "home/PhoneCamViewModel.h"
#include "ui/base/Binding.h"
#include "ui/pickers/PickerPanel.h"
#include "ui/widgets/QDButton.h"

class QLabel;
class QVBoxLayout;

namespace velorin::ui {

class SelectPhoneCamView : public PickerPanel {
    Q_OBJECT
public:
    static constexpr int kRowWidth = 280;
    static constexpr int kRowHeight = 74;

    SelectPhoneCamView(PhoneCamViewModelRef phoneCamVM, Binding<bool> isPresented, QWidget* parent = nullptr);

    const PhoneCamViewModelRef& phoneCamVM() const { return phoneCamVM_; }

    QDButton* backButton() const { return back_; }
    QDButton* appStoreButton() const { return appStore_; }
    QDButton* googlePlayButton() const { return googlePlay_; }
    QDButton* helpLink() const { return helpLink_; }
    // The line that Android phones cannot connect over USB; hidden while they can.
    QLabel* androidUsbNotice() const { return androidUsbNotice_; }
    // The form shown: the not-found notice or the list.
    QWidget* notFoundForm() const { return notFound_; }
    QWidget* listForm() const { return list_; }
    // One button per listed phone, in the list's order.
    const std::vector<QDButton*>& phoneRows() const { return rows_; }

    QSize sizeHint() const override { return {788, 458}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makePhoneBox();
    QWidget* makeGuide();
    void showForm();
    void rebuildRows();
    void showAndroidUsb();

    PhoneCamViewModelRef phoneCamVM_;
    Binding<bool> isPresented_;
    QDButton* back_ = nullptr;
    QDButton* appStore_ = nullptr;
    QDButton* googlePlay_ = nullptr;
    QDButton* helpLink_ = nullptr;
    QLabel* androidUsbNotice_ = nullptr;
    QStackedLayout* forms_ = nullptr;
    QWidget* notFound_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    std::vector<QDButton*> rows_;
};

}  // namespace velorin::ui
