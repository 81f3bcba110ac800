// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/HomeSlots.h"

#include "ui/home/HomeView.h"
#include "ui/home/SlotStandIn.h"
#include "ui/library/LibaryViewModel.h"
#include "ui/library/LibraryView.h"
#include "ui/widgets/ComingSoonPanel.h"

namespace velorin::ui::slot {

QWidget* settingToolView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("SettingToolView"), {}, parent);
}

QWidget* backgroundToolView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("BackgroundToolView"), {}, parent);
}

QWidget* filterToolView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("FilterToolView"), {}, parent);
}

QWidget* brandToolView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("BrandToolView"), {}, parent);
}

QWidget* vrToolView(HomeView&, QWidget* parent) { return new VRDetailView(parent); }

QWidget* arToolView(HomeView&, QWidget* parent) { return new ARDetailView(parent); }

QWidget* connectView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("ConnectView"), {478, 200}, parent);
}

QWidget* selectLocalCamView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("SelectLocalCamView"), {478, 200}, parent);
}

QWidget* selectPhoneCamView(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("SelectPhoneCamView"), {478, 200}, parent);
}

QWidget* libraryView(HomeView& home, QWidget* parent) {
    // The view's model goes with the view, after the view's own parts.
    auto* model = new LibaryViewModel;
    std::weak_ptr<HomeViewModel> weak = home.homeVM();
    auto* view = new LibraryView(
        model,
        [weak](bool shown) {
            if (auto m = weak.lock()) m->setShowLibary(shown);
        },
        parent);
    model->setParent(view);
    return view;
}

QWidget* webLayer(HomeView&, const QString& url, QWidget* parent) {
    auto* layer = new SlotStandIn(QStringLiteral("SafariWebView"), {}, parent);
    layer->setToolTip(url);
    return layer;
}

QWidget* hueRing(HomeView&, QWidget* parent) {
    return new SlotStandIn(QStringLiteral("HSVBoard"), {212, 185}, parent);
}

}  // namespace velorin::ui::slot
