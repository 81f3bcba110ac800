// SPDX-License-Identifier: GPL-3.0-or-later
// Scenes: the scene model's hooks, the add tile, new scenes, selection with the
// camera box kept per scene, deletion, the source a picker chose and
// disconnects.
#include <algorithm>

#include "home/HomeViewModel.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "sources/capture/WebcamService.h"

namespace velorin {

void HomeViewModel::makeScenesModel() {
    ScenesModel::Hooks hooks;
    hooks.bindings = [this](const std::vector<SceneBindings::Scene>& bindings, bool anySelected) {
        if (road_) road_->setSceneBindings(bindings, anySelected);
    };
    hooks.currentSource = [this](const std::optional<std::string>& channelId) { followCurrentSource(channelId); };
    hooks.newScene = [this] { return newScene(); };
    hooks.selected = [this](uint64_t sourceType) { updateSourceFlags(sourceType); };
    hooks.bound = [this](const ScenesItem& scene) {
        applyLinkOrientation(scene);
        sceneBound(scene);
    };
    scenesModel_ = std::make_unique<ScenesModel>(std::move(hooks));
}

void HomeViewModel::setupScenes() {
    auto addTile = ScenesItem::create(true, layer_, [](ScenesItem&, bool) {}, services_.adjustService());
    addTile->setAddScenes(true);
    scenesModel_->watchScene(addTile, false);
    dispatch::postToMain(weak_from_this(), [addTile](HomeViewModel& self) {
        auto list = self.scenes();
        list.push_back(addTile);
        self.setScenes(std::move(list));
    });
}

void HomeViewModel::addSceneTapped() { newScene(); }

ScenesItemRef HomeViewModel::newScene() {
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    auto scene = ScenesItem::create(
        false, layer_,
        [weak](ScenesItem& item, bool flag) {
            if (auto self = weak.lock()) self->sceneLayoutChanged(item, flag);
        },
        services_.adjustService());
    // The add tile counts: the first scene beside it is number 1.
    scene->setTitle(bundle::localizedString("scene_title") + std::to_string(scenes().size()));
    scenesModel_->watchScene(scene, true);
    dispatch::postToMain(weak, [scene](HomeViewModel& self) {
        auto list = self.scenes();
        list.insert(list.empty() ? list.end() : list.end() - 1, scene);
        self.setScenes(std::move(list));
    });
    return scene;
}

void HomeViewModel::sceneLayoutChanged(ScenesItem& scene, bool flag) {
    if (scene.selected() && flag) {
        // The box as the scene was left, carried to the preview as it is now
        // (the window may have been resized meanwhile, or the frame have
        // changed shape): a box that filled the preview fills it still.
        dispatch::postToMain(weak_from_this(), [saved = scene.cameraBox](HomeViewModel& self) {
            const Size visio = self.box_.visio;
            const CameraBox box = saved ? saved->resized(visio) : CameraBox::full(visio);
            self.setCameraOffset(box.offset);
            self.setCameraBoxWidth(box.box.width);
            self.setCameraBoxHeight(box.box.height);
        });
    } else if (!scene.selected() && !flag) {
        if (cameraBoxWidth() != 0 && cameraBoxHeight() != 0) scene.cameraBox = box_;
    }
}

void HomeViewModel::sceneBound(const ScenesItem& scene) {
    const ScenesItemRef current = scenesModel_->currentScene();
    if (current.get() != &scene) return;
    updateSourceFlags(scene.channel().sourceType);
    // The source came while the scene asked for one: it is shown at once. A
    // chooser the person opened for the scene stays until the person is done.
    if (showAddCamera()) setShowAddCamera(false);
    if (current->selectElement() && !showSelectLocalCamera() && !showSelectPhoneCamera())
        current->setSelectElement(false);
}

void HomeViewModel::updateSourceFlags(uint64_t sourceType) {
    setIsPhoneCamera(sourceType == static_cast<uint64_t>(WebcamType::phone) ||
                     sourceType == static_cast<uint64_t>(WebcamType::iPhoneWifi));
    setIsSupportDoubleCamera(sourceType == static_cast<uint64_t>(WebcamType::phone));
}

void HomeViewModel::selectScene(const ScenesItemRef& target) {
    if (!target) return;
    // The target first: the current source goes from one scene's straight
    // to the other's, never through none (which would take the camera
    // picture out of the call in between).
    target->setSelected(true);
    for (const auto& scene : SceneList(scenes()))
        if (scene->selected() && scene->scenesId() != target->scenesId()) scene->setSelected(false);
    updateSourceFlags(target->channel().sourceType);
    if (!target->hasSource()) {
        target->setSelectElement(true);
        setShowSelectLocalCamera(false);
        setShowSelectPhoneCamera(false);
        // A scene whose phone ended its link (and that waits for it, no other
        // source chosen since) says so, as it does when it is shown as the
        // phone leaves; any other scene without a source asks for one.
        const Channel own = target->channel();
        const bool phoneLeft =
            own.deviceIdentifer.empty() && target->disConnectedChannelID() && PhoneSendingWatch::isPhone(own);
        setShowAddCamera(!phoneLeft);
        if (phoneLeft) sendingWatch_->leftSceneShown(own, target->scenesId());
    } else {
        setShowAddCamera(false);
    }
    // What the preview says of the phone follows the scene chosen now.
    sendingWatch_->refresh();
    backgroundsModel_->restoreBackground(target->backgroundSource);
}

BackgroundItemRef HomeViewModel::saveSceneBackground(const BackgroundItemRef& item) {
    BackgroundItemRef copy;
    if (item) {
        copy = std::make_shared<BackgroundItem>();
        copy->type = item->type;
        copy->url = item->url;
        copy->local = item->local;
        copy->windowID = item->windowID;
    }
    for (const auto& scene : scenes()) {
        if (scene->selected()) {
            scene->backgroundSource = copy;
            break;
        }
    }
    return copy;
}

void HomeViewModel::releaseSceneCamera(const ScenesItem& scene) {
    const std::string deviceId = scene.channel().deviceIdentifer;
    if (deviceId.empty()) return;
    for (const auto& other : scenes())
        if (other.get() != &scene && other->channel().deviceIdentifer == deviceId) return;
    WebcamService::shared().removeCapture(deviceId);
}

void HomeViewModel::releaseSceneLink(const ScenesItem& scene) {
    const Channel own = scene.channel();
    if (own.channelIdentifer.empty() || !road_) return;
    for (const auto& other : scenes())
        if (other.get() != &scene && other->channel().channelIdentifer == own.channelIdentifer) return;
    road_->releaseChannel(own.channelIdentifer, own.deviceIdentifer);
    // The deleted scene stays the chain's until another is selected: it
    // keeps no source there, so the link's frames are not worked for nothing.
    if (adjustService_ && adjustService_->currentChannelId() == own.channelIdentifer)
        adjustService_->switchScene(scene.scenesId(), nullptr);
}

void HomeViewModel::deleteScene(const ScenesItemRef& scene) {
    if (!scene) return;
    scene->leaveAdjustService();
    releaseSceneCamera(*scene);
    releaseSceneLink(*scene);
    dispatch::postToMain(weak_from_this(), [scene](HomeViewModel& self) {
        auto list = self.scenes();
        std::erase_if(list, [&](const ScenesItemRef& s) { return s->scenesId() == scene->scenesId(); });
        self.setScenes(std::move(list));
        // The "Add a camera" panel is the selected scene's: it goes with it,
        // also when no scene is left, and the background shows again. So do
        // the choosers, once no scene is left that waits for their choice.
        if (scene->selected()) {
            self.setCameraFrame(nullptr);
            self.setShowAddCamera(false);
        }
        const auto& left = self.scenes();
        if (std::none_of(left.begin(), left.end(), [](const ScenesItemRef& s) { return s->selectElement(); })) {
            if (self.showSelectLocalCamera()) self.setShowSelectLocalCamera(false);
            if (self.showSelectPhoneCamera()) self.setShowSelectPhoneCamera(false);
        }
    });
}

void HomeViewModel::assignSourceToScene(const std::optional<std::string>& deviceId) {
    if (!deviceId) return;
    // Chosen again: a link of it whose scene was deleted finds a scene again.
    if (road_) road_->takeBackDevice(*deviceId);
    setShowAddCamera(false);
    setShowSelectLocalCamera(false);
    setShowSelectPhoneCamera(false);
    for (const auto& scene : scenes()) {
        if (!scene->selectElement()) continue;
        releaseSceneCamera(*scene);
        scene->setSelectElement(false);
        scene->setDeviceIdentifer(*deviceId);
        break;
    }
}

void HomeViewModel::disconnectScenes(const Channel& channel) {
    linkOrientations_.erase(channel.channelIdentifer);
    if (road_) road_->forgetChannel(channel.channelIdentifer);
    for (const auto& scene : scenes()) {
        if (scene->channel().channelIdentifer != channel.channelIdentifer) continue;
        // The preview says that the phone it showed has left.
        if (scene->selected()) sendingWatch_->linkEnded(channel, scene->scenesId());
        // The link's orientation goes with it: the next link to take the
        // scene starts upright (a new link tells only a turn).
        turnScene(*scene, 0);
        scene->disconnect();
        if (scene->selected()) {
            dispatch::postToMain(weak_from_this(), [](HomeViewModel& self) { self.setCameraFrame(nullptr); });
        }
    }
}

}  // namespace velorin
