// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's state, its start and stop, the settings it loads, the
// delegate wiring and the connection requests of phones on the network.
#include "home/HomeViewModel.h"

#include "core/AppFolders.h"
#include "core/AudioDataExchangeCenter.h"
#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/QDGoogleAnalytics.h"
#include "core/SettingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "sources/capture/WebcamService.h"

namespace velorin {

namespace {

// Analytics: category 2 (the home screen), actions 2 (shown) and 3 (closed).
constexpr uint64_t kHomeCategory = 2;
constexpr uint64_t kShownAction = 2;
constexpr uint64_t kClosedAction = 3;
constexpr uint64_t kHomeLabel = 1;

struct SettingDefault {
    const char* key;
    void (SettingManager::*set)(std::string);
    std::string (*fallback)();
    bool folder;  // a stored folder that no longer exists takes the default
};

void loadSettings(const std::vector<SettingDefault>& table) {
    auto& db = ConfigDb::shared();
    auto& settings = SettingManager::shareSettingManager();
    for (const auto& entry : table) {
        auto stored = db.query(entry.key);
        if (stored && entry.folder && !AppFolders::isDirectory(*stored)) stored.reset();
        (settings.*entry.set)(stored ? *stored : entry.fallback());
    }
}

}  // namespace

HomeViewModelRef HomeViewModel::create(Services services) {
    HomeViewModelRef model(new HomeViewModel(std::move(services)));
    // The road, the components and the outputs hold the controller weakly,
    // so they are wired once it is owned.
    model->makeFrameRoad();
    model->makeSendingWatch();
    model->makePaceWatch();
    model->snapshotRecord_->setDelegate(model->snapshotRecordModel_);
    model->makeBackgroundsModel();
    model->setupCameraExtensionOutput();
    return model;
}

HomeViewModel::HomeViewModel(Services services)
    : services_(std::move(services)),
      recordService_(RecordServive::create()),
      layer_(Layer::create()),
      snapshotRecord_(SnapshotRecordController::create({layer_, recordService_, {}})) {
    openURL_ = [](const std::string& url) { log::info("no window route for " + url); };
    makeScenesModel();
    makeBrandModel();
    makeConnectionRequestModel();
    connectCommands();
}

HomeViewModel::~HomeViewModel() {
    auto& center = notify::NotificationCenter::defaultCenter();
    for (const auto& token : {selectSourceObserver_, androidUsbConnectedObserver_})
        if (token) center.removeObserver(token);
    if (deviceManager_ && deviceToken_) deviceManager_->unsubscribe(*deviceToken_);
    if (deviceManager_ && WebcamService::shared().deviceManager() == deviceManager_)
        WebcamService::shared().setDeviceManager(nullptr);
    if (androidPortReversal_) androidPortReversal_->stop();
}

// ---- start and stop ------------------------------------------------------

void HomeViewModel::start() {
    setupAnalytics();
    QDGoogleAnalytics::instance().event(kHomeCategory, kShownAction, kHomeLabel);
    copySettingsDatabase();
    loadRecordSettings();
    snapshotRecord_->removeRecordLeftovers();
    loadSnapshotSettings();
    snapshotRecord_->removeSnapshotLeftovers();
    loadBrandConfig();
    attachDelegates(true);
    observeAndroidUsb();
    addObservers();
    observeDeviceManager();
    startUsbServices();
    if (firstShow_) {
        firstShow_ = false;
        setupScenes();
        setupNavigationItems();
        setupToolLists();
    }
    if (services_.startDefaultCamera && !defaultCameraStarted_) {
        defaultCameraStarted_ = true;
        WebcamService::shared().startDefault();
    }
    observeCameraConnected();
}

void HomeViewModel::stop() {
    removeAndroidUsbObserver();
    QDGoogleAnalytics::instance().event(kHomeCategory, kClosedAction, kHomeLabel);
}

void HomeViewModel::setupAnalytics() {
    auto& analytics = QDGoogleAnalytics::instance();
    analytics.setTid(bundle::localizedString("product_ua_id"));
    analytics.setTrackValue(bundle::localizedString("detail_name"));
    analytics.setTrackVersion(bundle::localizedString("track_version"));
    // The bundle carries one localization.
    analytics.setLanguage(std::string("en"));
}

// ---- settings --------------------------------------------------------------

void HomeViewModel::copySettingsDatabase() {
    // The same places SettingManager answers from the start; set here as the
    // controller's start always has.
    SettingManager::setVelorinAssests(AppFolders::assetsFolder());
    const std::string path = AppFolders::settingsDatabase();
    ConfigDb::copyBundledDatabase(path);
    SettingManager::shareSettingManager().setConfigDbPath(path);
}

void HomeViewModel::loadRecordSettings() {
    loadSettings({
        {SettingManager::recordDirKey, &SettingManager::setRecordDir, [] { return AppFolders::videosFolder(); }, true},
        {SettingManager::recordResolutionKey, &SettingManager::setRecordResolution, [] { return std::string("720"); },
         false},
        {SettingManager::recordFormatKey, &SettingManager::setRecordFormat, [] { return std::string("mp4"); }, false},
        {SettingManager::recordDelayKey, &SettingManager::setRecordDelay, [] { return std::string("immediately"); },
         false},
        {SettingManager::recordStartShortcutKey, &SettingManager::setRecordStartShortcut,
         [] { return std::string("W"); }, false},
        {SettingManager::recordStopShortcutKey, &SettingManager::setRecordStopShortcut,
         [] { return std::string("R"); }, false},
    });
}

void HomeViewModel::loadSnapshotSettings() {
    loadSettings({
        {SettingManager::snapshotDirKey, &SettingManager::setSnapshotDir, [] { return AppFolders::picturesFolder(); },
         true},
        {SettingManager::snapshotFormatKey, &SettingManager::setSnapshotFormat, [] { return std::string("png"); },
         false},
        {SettingManager::snapshotDelayKey, &SettingManager::setSnapshotDelay,
         [] { return std::string("immediately"); }, false},
        {SettingManager::snapshotSoundKey, &SettingManager::setSnapshotSound, [] { return std::string("open"); },
         false},
        {SettingManager::snapshotStartShortcutKey, &SettingManager::setSnapshotStartShortcut,
         [] { return std::string("T"); }, false},
    });
}

// ---- delegates ---------------------------------------------------------------

void HomeViewModel::attachDelegates(bool attach) {
    auto self = shared_from_this();
    if (attach) {
        AudioDataExchangeCenter::shareAudioDataExchangeCenter().setDelegate(self);
        if (!adjustService_) adjustService_ = services_.adjustService();
        adjustService_->setAdjustOutputDelegate(road_);
        adjustService_->setCheckSceneDelegate(road_);
        adjustService_->setFromRemoteEventDelegate(self);
        adjustService_->setAdjustChangedDelegate(self);
        layer_->setDelegate(road_);
        return;
    }
    AudioDataExchangeCenter::shareAudioDataExchangeCenter().setDelegate({});
    if (adjustService_) {
        adjustService_->setAdjustOutputDelegate({});
        adjustService_->setCheckSceneDelegate({});
        adjustService_->setFromRemoteEventDelegate({});
        adjustService_->setAdjustChangedDelegate({});
    }
    layer_->setDelegate({});
}

// ---- connection requests -----------------------------------------------------

void HomeViewModel::observeDeviceManager() {
    if (!deviceManager_) deviceManager_ = services_.deviceManager();
    // Camera requests to phones go through the same registry.
    WebcamService::shared().setDeviceManager(deviceManager_);
    if (deviceToken_) return;  // one handler per controller, however often shown
    std::weak_ptr<HomeViewModel> weak = weak_from_this();
    deviceToken_ = deviceManager_->subscribe([weak](DeviceMsgType type, const DeviceRef& device) {
        // The registry delivers on its socket's thread: the request hops to
        // the main queue before it touches anything of the controller.
        if (type != DeviceMsgType::request_webcam || !device) return;
        dispatch::postToMain(weak, [device](HomeViewModel& self) { self.connectionRequestModel_->askToConnect(device); });
    });
}

void HomeViewModel::makeConnectionRequestModel() {
    // The model is the controller's and called on the main thread only.
    ConnectionRequestModel::Hooks hooks;
    hooks.sendConsent = [this](const DeviceRef& request) {
        if (!deviceManager_) deviceManager_ = services_.deviceManager();
        deviceManager_->sendConsent(request);
    };
    // Without a registry no request is held back.
    hooks.declineRequest = [this](const DeviceRef& request) {
        if (deviceManager_) deviceManager_->declineConnectionRequest(request);
    };
    hooks.openConsentWindow = [this] {
        if (openURL_) openURL_(kConsentRoute);
    };
    connectionRequestModel_ = std::make_unique<ConnectionRequestModel>(std::move(hooks));
}

std::optional<std::string> HomeViewModel::disConnectedChannelID() const { return road_->disconnectedChannel(); }

void HomeViewModel::setDisConnectedChannelID(std::optional<std::string> channelId) {
    road_->setDisconnectedChannel(std::move(channelId));
}

// ---- navigation ----------------------------------------------------------------

void HomeViewModel::setupNavigationItems() {
    // The six panels in display order. The last two entries' names follow a
    // pattern of their own; every name is the asset's or the string's as it stands.
    struct Entry {
        NavType nav;
        const char* image;
        const char* hovered;
        const char* selected;
        const char* tip;
    };
    static const Entry entries[] = {
        {NavType::background, "ic_nav_background", "ic_nav_background_h", "ic_nav_background_c", "nav_background_tip"},
        {NavType::filter, "ic_nav_filter", "ic_nav_filter_h", "ic_nav_filter_c", "nav_filter_tip"},
        {NavType::brand, "ic_nav_brand", "ic_nav_brand_h", "ic_nav_brand_c", "nav_brand_tip"},
        {NavType::adjust, "ic_nav_adjust", "ic_nav_adjust_h", "ic_nav_adjust_c", "nav_adjustment_tip"},
        {NavType::vr, "ic_virtualhuman", "ic_nav_virtualhuman_hover", "ic_nav_virtualhuman_click", "nav_vr_tip"},
        {NavType::ar, "ic_ar", "ic_nav_ar_hover", "ic_nav_ar_click", "nav_ar_tip"},
    };
    NavigationItemRef background;
    // Each append is a change of the published list; the list is not cleared
    // (the first show calls this once).
    for (const auto& entry : entries) {
        auto item = std::make_shared<NavigationItem>(entry.image, entry.hovered, entry.selected, entry.nav, entry.tip);
        if (entry.nav == NavType::background) background = item;
        auto items = navigationItems();
        items.push_back(std::move(item));
        setNavigationItems(std::move(items));
    }
    background->setSelected(true);
}

}  // namespace velorin
