// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/OutputPanel.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/RoundedBox.h"
#include "ui/home/ToolButtons.h"
#include "ui/widgets/KeepNoticeLine.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/LinkNotice.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/ToggleSwitch.h"

namespace velorin::ui {
namespace {

// Builds the popover that turns the two outputs on and off: two outlined rows, each with a
// picture, texts and a switch, then a notice line and a link to the connection guide. The
// controller holds the state. A click only writes to it through a setter, and the switches are
// redrawn from it when it announces a change. Callbacks hold the controller weakly and do nothing
// once it is gone.
constexpr int kInset = 20;
constexpr int kPictureEnds = 14;
constexpr int kPictureLeading = 8;
constexpr int kSwitchTrailing = 8;

// The switch of one output: `on` (and `busy`, when given: the output on its
// way) shown on each announcement of `changes`; a click writes the other side
// of what it shows through the published setter.
void bindSwitch(ToggleSwitch* toggle, const HomeViewModelRef& model, bool (*on)(const HomeViewModel&),
                bool (*busy)(const HomeViewModel&), void (*set)(HomeViewModel&, bool),
                std::initializer_list<void (HomeViewModel::*)()> changes) {
    // The controller's own connections store this lambda, so a strong reference in it would keep
    // the controller alive through itself.
    std::weak_ptr<HomeViewModel> weak = model;
    auto show = [toggle, weak, on, busy] {
        auto m = weak.lock();
        if (!m) return;
        // setChecked() emits toggled when the state changes; blocking it keeps a redraw from
        // looking like a turn of the switch to listeners.
        const QSignalBlocker quiet(toggle);
        toggle->setBusy(busy && busy(*m));
        toggle->setChecked(on(*m));
    };
    show();
    // The toggle is the connection's context object, so the connection ends with it and the
    // captured pointer is not used afterwards.
    for (auto changed : changes) QObject::connect(model.get(), changed, toggle, show);
    // The button has already flipped its own checked state when clicked arrives, so the new value
    // is worked out from the controller instead.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [weak, on, set] {
        if (auto m = weak.lock()) set(*m, !on(*m));
    });
}

}  // namespace

ToggleSwitch* OutputPanel::outputSwitch(QWidget* parent) {
    auto* toggle = new ToggleSwitch(parent);
    toggle->setColours({QD_Color::qd_white_3(), QD_Color::qd_green(), QD_Color::qd_white(), QD_Color::qd_black()});
    return toggle;
}

OutputPanel::OutputPanel(const HomeViewModelRef& model, QWidget* anchor, std::function<void()> hidden)
    : Popover(anchor, Side::below, std::move(hidden)) {
    setObjectName(QStringLiteral("outputPanel"));
    setBackdrop(QD_Color::qd_black_2());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    // Fills the caller's switch and description pointers through its reference parameters, so both
    // rows must be made before anything is bound to plugin_, extension_ or pluginDescription_.
    auto row = [&](const QPixmap& picture, const QString& title, const QString& description, ToggleSwitch*& toggle,
                   QLabel*& describedBy) {
        // The row's qd_black_3 outline, radius 8.
        auto* outline = new RoundedBox(RoundedBox::Style::outline, QD_Color::qd_black_3(), 8, this);
        auto* line = new QHBoxLayout(outline);
        line->setContentsMargins(kPictureLeading, 0, kSwitchTrailing, 0);
        auto* image = imageLabel(picture, outline);
        image->setContentsMargins(0, kPictureEnds, 0, kPictureEnds);
        // The height is taken in device-independent pixels, so a picture of 80 pixels at ratio 2
        // counts as 40 and gives a label 40 + 2 * 14 = 68 high.
        image->setFixedHeight(int(picture.deviceIndependentSize().height()) + 2 * kPictureEnds);
        line->addWidget(image, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->addStretch(1);
        texts->addWidget(textLabel(title, ui::font(TextStyle::title2), QD_Color::qd_white(), outline));
        describedBy = textLabel(description, ui::font(TextStyle::body), QD_Color::qd_white_1(), outline);
        describedBy->setWordWrap(true);
        describedBy->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // With the width fixed, a longer text wraps onto more lines instead of widening the panel.
        describedBy->setFixedWidth(kDescriptionWidth);
        texts->addWidget(describedBy);
        texts->addStretch(1);
        line->addLayout(texts);
        toggle = outputSwitch(outline);
        line->addWidget(toggle, 0, Qt::AlignVCenter);
        return outline;
    };

    // Only needed to satisfy the row's parameter: this description keeps its first text, unlike
    // the plug-in's.
    QLabel* extensionDescription = nullptr;
    auto* first = row(Resources::asset("velorin_plugin"), Resources::text("velorin_cam_plugin_name"),
                      Resources::text("push_tip_des"), plugin_, pluginDescription_);
    auto* second = row(Resources::asset("velorin_extension"), Resources::text("velorin_cam_extension_name"),
                       Resources::text("push_camex_tip_des"), extension_, extensionDescription);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(kInset, kInset, kInset, 0);
    rows->addWidget(first);
    auto* secondRow = new QVBoxLayout;
    // No top inset here: the gap between the rows is the column's own spacing.
    secondRow->setContentsMargins(kInset, 0, kInset, 0);
    secondRow->addWidget(second);
    column->addLayout(rows);
    column->addLayout(secondRow);

    // The plug-in's switch shows on once its plug-in can give the element,
    // and on its way while the plug-in is checked or installed; its
    // description then says so.
    const std::initializer_list<void (HomeViewModel::*)()> pluginChanges{
        &HomeViewModel::isPushStreamToVirtualCamChanged, &HomeViewModel::virtualDriverWellChanged,
        &HomeViewModel::virtualDriverInstallingChanged};
    // Installing counts as on, so a click during an installation writes false; a click while
    // neither condition holds writes true.
    bindSwitch(
        plugin_, model,
        [](const HomeViewModel& m) { return m.pluginOutputWorks() || m.pluginOutputInstalling(); },
        [](const HomeViewModel& m) { return m.pluginOutputInstalling(); },
        [](HomeViewModel& m, bool on) { m.setIsPushStreamToVirtualCam(on); }, pluginChanges);
    auto describe = [label = pluginDescription_, weak = std::weak_ptr<HomeViewModel>(model)] {
        auto m = weak.lock();
        if (!m) return;
        label->setText(Resources::text(m->pluginOutputInstalling() ? "camera_plugin_installing" : "push_tip_des"));
    };
    // Sets the text for the state at opening; the connections below cover the same three changes
    // as the switch, so text and switch move together.
    describe();
    for (auto changed : pluginChanges) connect(model.get(), changed, pluginDescription_, describe);
    auto extensionOn = [](const HomeViewModel& m) { return m.isPushStreamToCameraExtension(); };
    // Without a busy function the switch is never shown as on its way; it follows the single flag.
    bindSwitch(
        extension_, model, extensionOn, nullptr,
        [](HomeViewModel& m, bool on) { m.setIsPushStreamToCameraExtension(on); },
        {&HomeViewModel::isPushStreamToCameraExtensionChanged});

    // A turn of the extension's switch that could not be kept for the next
    // start holds for this run only; the panel grows to say so.
    keepNotice_ = new KeepNoticeLine(this);
    keepNotice_->setContentsMargins(kInset, 12, kInset, 0);
    column->addWidget(keepNotice_);
    keepNotice_->follow(model.get(), &HomeViewModel::cameraExtensionKeepNotice,
                        &HomeViewModel::cameraExtensionKeepNoticeChanged);
    // Connected after follow(), because Qt runs slots in connection order: whatever follow()
    // connected to this signal has run before the panel is measured.
    connect(model.get(), &HomeViewModel::cameraExtensionKeepNoticeChanged, this, [this] {
        if (!isVisible()) return;
        // The new size comes first, then place() puts the resized popover back by its anchor.
        // While hidden there is nothing to move, hence the return above.
        adjustSize();
        place();
    });

    std::weak_ptr<HomeViewModel> weak = model;
    guide_ = linkButton(
        Resources::text("how_to_connect"),
        [this, weak] {
            // guide_ is read through `this` at the click, since it is not yet assigned while
            // linkButton() is still running.
            if (auto m = weak.lock()) m->openConnectGuide(LinkNotice::forLink(guide_));
        },
        8, this);
    guide_->setObjectName(QStringLiteral("howToConnect"));
    // Equal stretches on both sides centre the link in the height the rows and the notice leave
    // free.
    column->addStretch(1);
    column->addWidget(guide_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // 300 high (more while the notice shows), as wide as the rows make it.
    setMinimumHeight(kHeight);
}

}  // namespace velorin::ui
