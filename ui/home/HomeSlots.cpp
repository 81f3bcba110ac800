// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/HomeSlots.h"

#include <QPointer>

#include "home/LocalCamViewModel.h"
#include "home/PhoneCamViewModel.h"
#include "ui/home/HomeView.h"
#include "ui/library/LibraryView.h"
#include "ui/library/models/LibaryViewModel.h"
#include "ui/pickers/ConnectView.h"
#include "ui/pickers/WebPageLayer.h"
#include "ui/pickers/SelectLocalCamView.h"
#include "ui/pickers/SelectPhoneCamView.h"
#include "ui/tools/BackgroundToolView.h"
#include "ui/tools/BrandToolView.h"
#include "ui/tools/FilterToolView.h"
#include "ui/tools/HSVBoard.h"
#include "ui/tools/SettingToolView.h"
#include "ui/tools/models/BackgroundToolViewModel.h"
#include "ui/tools/models/BrandToolViewModel.h"
#include "ui/tools/models/FilterViewModel.h"
#include "ui/tools/models/HueRangeState.h"
#include "ui/tools/models/SettingToolViewModel.h"
#include "ui/widgets/ComingSoonPanel.h"

namespace velorin::ui::slot {

namespace {

// A picker flag of the scenes model as a binding; once the model is gone it
// reads false and writes nothing.
Binding<bool> flagOf(HomeView& home, const bool& (ScenesModel::*get)() const, void (ScenesModel::*set)(bool)) {
    // The getter and setter come as member pointers, so this one helper serves both the local and
    // the phone picker's flag.
    QPointer<ScenesModel> model = &home.homeVM()->scenesModel();
    return {[model, get] { return model && (model.data()->*get)(); },
            [model, set](const bool& value) {
                if (model) (model.data()->*set)(value);
            }};
}

// The chroma-key board's range and angles, kept by the home view for its whole
// life so a board made anew shows the range the key uses.
HueRangeState* hueRangeStateOf(HomeView& home) {
    static const char* const kName = "hueRangeState";
    // The first call makes the state and later calls find it by its object name. Only direct
    // children are searched, so an object of that name deeper in the view tree is not taken for
    // it.
    if (auto* state = home.findChild<HueRangeState*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) return state;
    auto* state = new HueRangeState;
    state->setObjectName(QLatin1String(kName));
    state->setParent(&home);
    // The angles are copied in before the connections below exist, so this first filling does not
    // write back to the home view. Afterwards changes run from the state to the home view; nothing
    // here carries them the other way.
    state->setFrom_angle(home.from_angle());
    state->setTo_angle(home.to_angle());
    // The raw state pointer is valid whenever this runs, because the state is the sender; the home
    // view is the context object, so its end also ends the connection.
    QObject::connect(state, &HueRangeState::from_angleChanged, &home,
                     [&home, state] { home.setFrom_angle(state->from_angle()); });
    QObject::connect(state, &HueRangeState::to_angleChanged, &home,
                     [&home, state] { home.setTo_angle(state->to_angle()); });
    return state;
}

}  // namespace

QWidget* settingToolView(HomeView&, QWidget* parent) {
    auto* model = new SettingToolViewModel;
    auto* view = new SettingToolView(model, {0, 100}, {-50, 100}, parent);
    // The view's constructor needs the model, so the model is made first and gets its parent only
    // now. As a child it is deleted by the QObject base destructor, after the view's own
    // destructor body and members, so the view can use it to the end. The other panels below
    // follow the same order.
    model->setParent(view);
    return view;
}

QWidget* backgroundToolView(HomeView&, QWidget* parent) {
    auto* model = new BackgroundToolViewModel;
    auto* view = new BackgroundToolView(model, parent);
    model->setParent(view);
    return view;
}

QWidget* filterToolView(HomeView&, QWidget* parent) {
    auto* model = new FilterViewModel;
    auto* view = new FilterToolView(model, parent);
    model->setParent(view);
    return view;
}

QWidget* brandToolView(HomeView&, QWidget* parent) {
    auto* model = new BrandToolViewModel;
    auto* view = new BrandToolView(model, false, {0, 100}, parent);
    model->setParent(view);
    return view;
}

QWidget* vrToolView(HomeView&, QWidget* parent) { return new VRDetailView(parent); }

QWidget* arToolView(HomeView&, QWidget* parent) { return new ARDetailView(parent); }

QWidget* connectView(HomeView&, QWidget* parent) { return new ConnectView(parent); }

QWidget* selectLocalCamView(HomeView& home, QWidget* parent) {
    // The picker gets a camera model of its own, but its flag is bound to the scenes model, so a
    // false written through the binding reaches the same flag that others read.
    return new SelectLocalCamView(
        std::make_shared<LocalCamViewModel>(),
        flagOf(home, &ScenesModel::showSelectLocalCamera, &ScenesModel::setShowSelectLocalCamera), parent);
}

QWidget* selectPhoneCamView(HomeView& home, QWidget* parent) {
    return new SelectPhoneCamView(
        PhoneCamViewModel::create(),
        flagOf(home, &ScenesModel::showSelectPhoneCamera, &ScenesModel::setShowSelectPhoneCamera), parent);
}

QWidget* libraryView(HomeView& home, QWidget* parent) {
    // The view's model goes with the view, after the view's own parts.
    auto* model = new LibaryViewModel;
    // The callback holds the home model weakly: a shared pointer would keep that model alive as
    // long as the library view, and once it is gone the callback does nothing.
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

QWidget* webLayer(HomeView& home, const QString& url, QWidget* parent) {
    // The source reads the backgrounds model's address itself; the canvas asks for
    // a new layer whenever that address changes.
    auto* layer = makeWebPageSource(home.homeVM(), parent);
    // The address is used here only as the tooltip; it does not choose the page that the layer
    // loads.
    layer->setToolTip(url);
    return layer;
}

QWidget* hueRing(HomeView& home, QWidget* parent) {
    std::weak_ptr<HomeViewModel> weak = home.homeVM();
    // The board is new with each call, but its state is the one kept by the home view, so the
    // angles outlast it. Changes leave by two ways: the angles through that state to the home
    // view, and the resulting range through the callback to the home model.
    return new HSVBoard(
        hueRangeStateOf(home), 82, 100, 93,
        [weak](double lower, double upper) {
            if (auto m = weak.lock()) m->setChromaKeyHueRange(lower, upper);
        },
        parent);
}

}  // namespace velorin::ui::slot
