// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the controller besides direct calls: the panels' and menus'
// notifications, the adjust service's chain changes, the phones' link events,
// the microphones' link events and samples, and the connection guide.
#include <nlohmann/json.hpp>

#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "engine/adjust/DeviceRegistry.h"
#include "home/HomeViewModel.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/Desktop.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "sources/capture/WebcamService.h"

namespace velorin {

namespace {

// An observer whose block runs only with an object of type T.
template <typename T>
notify::Token observe(const char* name, std::weak_ptr<HomeViewModel> weak,
                      std::function<void(HomeViewModel&, const T&)> reaction) {
    // The cast in the block needs the exact type T: a post carrying anything else, or an empty
    // object, is dropped without a word. The returned token is the only handle for removing the
    // block, so the caller has to keep it.
    return notify::NotificationCenter::defaultCenter().addObserver(
        name, dispatch::Queue::main(), [weak, reaction = std::move(reaction)](const notify::Notification& note) {
            // Locking holds the controller for the whole reaction, and a post that arrives after
            // the controller has gone finds nothing to call. Capturing a strong reference instead
            // would let the notification center keep the controller alive.
            auto self = weak.lock();
            if (!self) return;
            if (auto object = std::any_cast<T>(&note.object)) reaction(*self, *object);
        });
}

// An observer of a notification that carries no object: every post counts.
notify::Token observeEvery(const char* name, std::weak_ptr<HomeViewModel> weak,
                           std::function<void(HomeViewModel&)> reaction) {
    return notify::NotificationCenter::defaultCenter().addObserver(
        name, dispatch::Queue::main(), [weak, reaction = std::move(reaction)](const notify::Notification&) {
            if (auto self = weak.lock()) reaction(*self);
        });
}

}  // namespace

// Ties each registration to the lifetime of this holder. Without the removal the blocks would stay
// registered in the default center after their controller is gone.
HomeViewModel::ObserverTokens::~ObserverTokens() {
    auto& center = notify::NotificationCenter::defaultCenter();
    for (const auto& token : tokens)
        if (token) center.removeObserver(token);
}

// ---- notifications -------------------------------------------------------------

void HomeViewModel::addPanelObservers() {
    // Needs a controller already owned by a shared_ptr, since weak_from_this is empty before that
    // and every reaction would then be skipped. Tokens are appended, not replaced, so a second
    // call would make each reaction run twice per post.
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    auto& tokens = panelObservers_.tokens;
    // Clearing the picture takes a null BackgroundItemRef as the posted object. A post with no
    // object at all fails the cast in observe and changes nothing.
    tokens.push_back(observe<BackgroundItemRef>(NotificationDefines::changeBackground, weak,
                                                [](HomeViewModel& self, const BackgroundItemRef& item) {
                                                    // No item: the panel chose no picture.
                                                    if (item)
                                                        self.backgroundsModel().changeBackground(item);
                                                    else
                                                        self.backgroundsModel().clearImageBackground();
                                                }));
    // The object must be a real bool; an int 1 would not match and the library would stay as it
    // is.
    tokens.push_back(observe<bool>(NotificationDefines::openLibrary, weak,
                                   [](HomeViewModel& self, const bool& show) { self.setShowLibary(show); }));
    tokens.push_back(observeEvery(NotificationDefines::uninstallCamExtension, weak,
                                  [](HomeViewModel& self) { self.deactivateCameraExtension(); }));
    tokens.push_back(observe<BrandConfigRef>(NotificationDefines::brandConfig, weak,
                                             [](HomeViewModel& self, const BrandConfigRef& config) {
                                                 // A null config keeps the brand already in use.
                                                 if (!config) return;
                                                 // applyBrand is given no config, so the new one is
                                                 // stored before it runs.
                                                 self.setBrandDataConfig(config);
                                                 self.applyBrand();
                                             }));
    // Every effect removed (the toolbar's reset).
    tokens.push_back(observeEvery(NotificationDefines::cameraAllReset, weak,
                                  [](HomeViewModel& self) { self.transformReset(); }));
    tokens.push_back(observe<AppScreenItemRef>(NotificationDefines::addScreen, weak,
                                               [](HomeViewModel& self, const AppScreenItemRef& item) {
                                                   if (item) self.backgroundsModel().addScreen(item);
                                               }));
}

// Works in two steps: the scene gets its source whatever the type, then the type decides whether a
// capture must be started too. Without a type, or with one that is neither local nor phone, only
// the assignment happens.
void HomeViewModel::selectSource(const SelectSource& choice) {
    assignSourceToScene(choice.sourceId);
    if (!choice.sourceType) return;
    switch (*choice.sourceType) {
    case WebcamType::local:
        WebcamService::shared().start(choice.sourceId);
        break;
    case WebcamType::phone:
        // The phone is asked for its camera, naming this computer.
        WebcamService::shared().requestRemoteWebcam(choice.device);
        break;
    default:
        break;
    }
}

void HomeViewModel::openConnectGuide(std::function<void(bool opened, const std::string& address)> told) {
    const std::string guide = bundle::localizedString("how_to_connect_guide");
    // Only web addresses go to the browser, which starts off the main thread.
    if (guide.rfind("http://", 0) != 0 && guide.rfind("https://", 0) != 0) {
        log::error("connection guide \"" + guide + "\" is no web address; not opened");
        // A refused address ends here without calling told, so a caller cannot count on an answer
        // for every request.
        return;
    }
    // The address is captured by value because the answer may come after this function has
    // returned and its local string is gone.
    desktop::openUrlAsync(guide, [told = std::move(told), guide](bool opened) {
        if (told) told(opened, guide);
    });
}

// ---- chain changes ---------------------------------------------------------------

void HomeViewModel::adjustChangedWithAdd(bool, const std::shared_ptr<IAdjust>& adjust) {
    // The flag is ignored: both of its values lead to the same handling.
    metadataChangedWithAdjust(adjust);
}

void HomeViewModel::metadataChangedWithAdjust(const std::shared_ptr<IAdjust>& adjust) {
    if (!adjust) return;
    const auto& metadata = adjust->adjustMetadata();
    // Other categories have no bearing on the blur tip, so they stop here.
    if (metadata->adjustCategory() != AdjustCategory::aiBackground) return;
    syncBlurTip(metadata);
}

// ---- phone events ------------------------------------------------------------------

ScenesItemRef HomeViewModel::sceneOfChannel(const Channel& channel) const {
    const auto wanted = channelIdOf(channel);
    // A channel without an id must not reach the loop: two missing ids compare equal, and a scene
    // without a link would be returned as the match.
    if (!wanted) return nullptr;
    for (const auto& scene : scenes())
        if (!scene->addScenes() && channelIdOf(scene->channel()) == wanted) return scene;
    return nullptr;
}

// Turns a tag into degrees, a quarter turn of -90 per step: 2 gives -180. Any tag outside 1 to 3,
// negative ones included, means upright, 0.
int64_t HomeViewModel::rotationForOrientation(int64_t tag) {
    switch (tag) {
    case 1: return -90;
    case 2: return -180;
    case 3: return -270;
    default: return 0;
    }
}

std::optional<int64_t> HomeViewModel::resolutionFromHdInfo(const std::vector<uint8_t>& body) {
    // The last argument switches exceptions off, so malformed bytes come back as a discarded
    // value, tested next, instead of throwing.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto hd = json.find("HD");
    // The value must be text: {"HD":"1080"} passes, {"HD":1080} gives no resolution.
    if (hd == json.end() || !hd->is_string()) return std::nullopt;
    const auto& text = hd->get_ref<const std::string&>();
    // The phone sends "4" for 4K and "1080".
    if (text.find('4') != std::string::npos) return 4;
    // Reached only when the text has no 4, so a text naming both sizes yields 4.
    if (text.find("1080") != std::string::npos) return 1080;
    return std::nullopt;
}

// Unpacks the event on the calling thread and leaves the scene work to the main thread. What the
// main thread needs is captured by value, as args belongs to the caller and may be gone by then;
// the captured channel reference keeps the channel alive. Actions not listed are ignored.
void HomeViewModel::fromRemoteeventWithChannel(const ChannelRef& channel, uint64_t action, const std::any& args) {
    if (!channel) return;
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    switch (static_cast<RemoteEventAction>(action)) {
    case RemoteEventAction::disconnected:
        // Recorded before the scenes of this channel are disconnected.
        setDisConnectedChannelID(channelIdOf(*channel));
        dispatch::runOnMain(weak, [channel](HomeViewModel& self) { self.disconnectScenes(*channel); });
        return;
    case RemoteEventAction::streamTagChanged: {
        std::optional<int64_t> tag;
        if (auto u = std::any_cast<uint32_t>(&args)) tag = *u;
        else if (auto i = std::any_cast<int>(&args)) tag = *i;
        else if (auto l = std::any_cast<int64_t>(&args)) tag = *l;
        // any_cast does not convert between integer types, hence the three attempts above; a tag
        // of another type ends the event.
        if (!tag) return;
        dispatch::runOnMain(weak, [channel, tag = *tag](HomeViewModel& self) { self.applyOrientation(channel, tag); });
        return;
    }
    case RemoteEventAction::doubleCameraRequest:
        dispatch::runOnMain(weak, [channel](HomeViewModel& self) { self.answerDoubleCamera(channel); });
        return;
    case RemoteEventAction::hdInfo: {
        auto body = std::any_cast<std::vector<uint8_t>>(&args);
        if (!body) return;
        dispatch::runOnMain(weak, [body = *body](HomeViewModel& self) { self.applyHdInfo(body); });
        return;
    }
    default:
        return;
    }
}

void HomeViewModel::applyOrientation(const ChannelRef& channel, int64_t tag) {
    // A link's first report comes with its first picture's header, before
    // that picture gives the link a scene: it waits here for the binding.
    if (const auto id = channelIdOf(*channel)) linkOrientations_[*id] = tag;
    // The event turns the picture of its own phone's scene, current or not.
    auto scene = sceneOfChannel(*channel);
    // No scene yet is a normal case: the tag stored above is used later by applyLinkOrientation.
    if (!scene) return;
    turnScene(*scene, rotationForOrientation(tag));
}

void HomeViewModel::applyLinkOrientation(const ScenesItem& scene) {
    // A link that never reported leaves the scene's turn alone (a turn the
    // toolbar gave a camera's scene among them).
    const auto reported = linkOrientations_.find(scene.channel().channelIdentifer);
    // A reported tag of 0 is not the same as no report: it asks for 0 degrees and so undoes an
    // earlier turn.
    if (reported == linkOrientations_.end()) return;
    turnScene(scene, rotationForOrientation(reported->second));
}

// Sets an absolute turn, not a step: -90 followed by -180 leaves the scene at -180. Both
// orientation paths end here.
void HomeViewModel::turnScene(const ScenesItem& scene, int64_t degrees) {
    if (!adjustService_) return;
    auto factory = adjustService_->adjustFactoryOfScene(scene.scenesId());
    if (!factory) return;
    const auto& metadata = factory->rotationAdjust->adjustMetadata();
    // A turn the scene has already (none is no turn) leaves its chain alone.
    const AdjustLabel label = metadata->adjustLabel();
    // A label holding no int64_t counts as 0. With no turn set, a request for 0 returns early,
    // while a request for 0 on a scene at -90 goes on and sets it back.
    const auto* current = std::get_if<int64_t>(&label);
    if ((current ? *current : 0) == degrees) return;
    metadata->setAdjustCategory(AdjustCategory::transform);
    metadata->setAdjustLabel(degrees);
    metadata->setValueChanged(true);
    // Comes last because the metadata is edited in place on the scene's own rotation adjust, and
    // the service should receive it complete.
    adjustService_->addAdjustToScene(scene.scenesId(), factory->rotationAdjust);
}

void HomeViewModel::answerDoubleCamera(const ChannelRef& channel) {
    // The answer goes to the phone that asked, whichever scene is current.
    auto scene = sceneOfChannel(*channel);
    if (!scene) return;
    const std::string device = scene->channel().deviceIdentifer;
    auto registry = DeviceRegistry::shared();
    // The answer is addressed by device identifier, so without one, or without a registry, nothing
    // is sent.
    if (device.empty() || !registry) return;
    // Fresh metadata made for this message alone; the scene's adjust chain is not touched.
    auto metadata = std::make_shared<AdjustMetadata>();
    metadata->setAdjustCategory(AdjustCategory::camera);
    metadata->setAdjustAction(AdjustAction::doubleCamera);
    registry->sendAdjustMetadata(device, metadata);
}

void HomeViewModel::applyHdInfo(const std::vector<uint8_t>& body) {
    const auto resolution = resolutionFromHdInfo(body);
    // An unreadable report keeps the current choice.
    if (!resolution) return;
    for (const auto& item : hdItems()) {
        // Only a resolution on offer can be chosen: 1080 selects the first item whose value is
        // 1080, and with no such item the selection stays. Returning right after the choice also
        // means the list is not walked further once selectHdItem has run.
        if (item->value == *resolution) {
            selectHdItem(item);
            return;
        }
    }
}

}  // namespace velorin
