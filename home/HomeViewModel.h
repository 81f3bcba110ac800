// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controller behind the home screen: it starts the services, keeps the
// scenes, chooses sources and backgrounds, drives the outputs and publishes
// what the views show. The frames themselves travel the FrameRoad it owns,
// which never waits for the main thread but to bind a new source to a scene;
// the controller is that road's main-thread side (the full scene check and
// the publication of the newest pictures).
//
// One instance is made by the home view (HomeViewModel::create), which runs
// start() each time it is shown and stop() each time it is closed. The views
// read the published properties (each a Q_PROPERTY whose signal fires on
// every assignment) and call the operations, on the main thread. Engine
// callbacks arrive on engine threads and hop to the main queue before they
// touch published state.
//
// The preview: cameraFrame, brandFrame and the backgrounds model's
// backgroundFrame and videoFrame each hold the newest picture (an image over
// the frame's own pooled pixels, never written again); their signals tell a
// view a new one is there. A busy main thread gets the newest picture once,
// not a backlog. While `leave` holds, leavingFrame is the leaving picture
// the camera outputs send instead of the composition (none otherwise): the
// preview shows it in place of everything else.
//
// The areas of the home screen that keep state of their own are models the
// controller owns and views bind to: the scenes (scenesModel()), the
// backgrounds (backgroundsModel()), the brand (brandModel()), snapshots and
// recording (snapshotRecordModel()) and a phone's connection request
// (connectionRequestModel()). The controller forwards the names other
// callers know it by.
//
// The class is split by job into files HomeViewModel.<job>.cpp; the header
// keeps one section per job so each can grow on its own.
#include <QObject>
#include <QMetaObject>
#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Channel.h"
#include "core/Device.h"
#include "core/RaiseEventFromRemoteEndpointDelegate.h"
#include "engine/adjust/AdjustChangedDelegate.h"
#include "engine/adjust/AdjustService.h"
#include "engine/adjust/FromRemoteEventDelegate.h"
#include "engine/composition/Layer.h"
#include "engine/composition/MergeDelegate.h"
#include "engine/composition/SceneElement.h"
#include "engine/recording/RecordServive.h"
#include "home/AIQualityItem.h"
#include "home/AdjustTipItem.h"
#include "home/AppScreenItem.h"
#include "home/BackgroundItem.h"
#include "home/BackgroundsModel.h"
#include "home/BrandConfig.h"
#include "home/BrandModel.h"
#include "home/BrandOverlay.h"
#include "home/CameraBox.h"
#include "home/CameraExtensionLink.h"
#include "home/CameraExtensionOutput.h"
#include "home/ConnectionRequestModel.h"
#include "home/FrameRoad.h"
#include "home/HdItem.h"
#include "home/MicrophoneItem.h"
#include "home/NavType.h"
#include "home/NavigationItem.h"
#include "home/EffectPaceWatch.h"
#include "home/PhoneSendingWatch.h"
#include "home/Published.h"
#include "home/ScenesItem.h"
#include "home/ScenesModel.h"
#include "home/SnapshotRecordController.h"
#include "home/SnapshotRecordModel.h"
#include "home/UnkeptChanges.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/lan/DeviceManager.h"
#include "sources/usb/AndroidPortReversal.h"

namespace velorin {

// What the controller's start-up starts. The defaults are the process's
// shared services; tests give a device registry on free ports and leave the
// local camera alone.
struct HomeServices {
    std::function<std::shared_ptr<DeviceManager>()> deviceManager = [] { return DeviceManager::shared(); };
    std::function<std::shared_ptr<AdjustService>()> adjustService = [] { return AdjustService::shared(); };
    bool startDefaultCamera = true;
    // The pause before a plugged-in Android phone's adb sequence.
    std::chrono::milliseconds androidUsbPause{2000};
    // How the controller reaches the camera extension (the defaults are the
    // process's extension manager and camera hardware); none leaves that
    // output without a camera: no activation, its frames dropped.
    std::optional<CameraExtensionLink::Options> cameraExtension = CameraExtensionLink::Options{};
};

class HomeViewModel;
class VirtualCameraOutput;
using HomeViewModelRef = std::shared_ptr<HomeViewModel>;
using NavigationList = std::vector<NavigationItemRef>;
using HdList = std::vector<HdItemRef>;
using MicrophoneList = std::vector<MicrophoneItemRef>;
using TipList = std::vector<AdjustTipItemRef>;
using AIQualityList = std::vector<AIQualityItemRef>;

class HomeViewModel : public QObject,
                      public AdjustChangedDelegate,
                      public FromRemoteEventDelegate,
                      public RaiseEventFromRemoteEndpointDelegate,
                      public std::enable_shared_from_this<HomeViewModel> {
    Q_OBJECT
    // Preview and pictures.
    Q_PROPERTY(velorin::imaging::ImageRef cameraFrame READ cameraFrame WRITE setCameraFrame NOTIFY cameraFrameChanged)
    Q_PROPERTY(velorin::imaging::ImageRef brandFrame READ brandFrame WRITE setBrandFrame NOTIFY brandFrameChanged)
    Q_PROPERTY(velorin::imaging::ImageRef leavingFrame READ leavingFrame WRITE setLeavingFrame NOTIFY
                   leavingFrameChanged)
    Q_PROPERTY(double cameraBoxWidth READ cameraBoxWidth WRITE setCameraBoxWidth NOTIFY cameraBoxWidthChanged)
    Q_PROPERTY(double cameraBoxHeight READ cameraBoxHeight WRITE setCameraBoxHeight NOTIFY cameraBoxHeightChanged)
    Q_PROPERTY(velorin::Size cameraOffset READ cameraOffset WRITE setCameraOffset NOTIFY cameraOffsetChanged)
    // Scenes and sources. The scenes and the source pickers' flags are the
    // scene model's properties (scenesModel()), which views bind to; the
    // controller forwards their names.
    Q_PROPERTY(bool isPhoneCamera READ isPhoneCamera WRITE setIsPhoneCamera NOTIFY isPhoneCameraChanged)
    Q_PROPERTY(bool isSupportDoubleCamera READ isSupportDoubleCamera WRITE setIsSupportDoubleCamera NOTIFY
                   isSupportDoubleCameraChanged)
    // Navigation and panels.
    Q_PROPERTY(velorin::NavigationList navigationItems READ navigationItems WRITE setNavigationItems NOTIFY
                   navigationItemsChanged)
    Q_PROPERTY(velorin::NavType detailToolType READ detailToolType WRITE setDetailToolType NOTIFY detailToolTypeChanged)
    Q_PROPERTY(bool showLibary READ showLibary WRITE setShowLibary NOTIFY showLibaryChanged)
    Q_PROPERTY(bool showTipItems READ showTipItems WRITE setShowTipItems NOTIFY showTipItemsChanged)
    // brandDataConfig is the brand model's (brandModel()); the controller
    // forwards its name.
    // Effects and commands.
    Q_PROPERTY(bool leave READ leave WRITE setLeave NOTIFY leaveChanged)
    Q_PROPERTY(double transparentValue READ transparentValue WRITE setTransparentValue NOTIFY transparentValueChanged)
    Q_PROPERTY(double zoomValue READ zoomValue WRITE setZoomValue NOTIFY zoomValueChanged)
    // Choice lists of the toolbar and the quick settings over the preview.
    Q_PROPERTY(velorin::HdList hdItems READ hdItems WRITE setHdItems NOTIFY hdItemsChanged)
    Q_PROPERTY(velorin::MicrophoneList microphoneItems READ microphoneItems WRITE setMicrophoneItems NOTIFY
                   microphoneItemsChanged)
    Q_PROPERTY(velorin::TipList tipItems READ tipItems WRITE setTipItems NOTIFY tipItemsChanged)
    Q_PROPERTY(velorin::AIQualityList aiQualityItems READ aiQualityItems WRITE setAiQualityItems NOTIFY
                   aiQualityItemsChanged)
    // Backgrounds, snapshots and recording: the properties of the
    // backgrounds model (backgroundsModel()) and of the snapshot-record model
    // (snapshotRecordModel()); the controller forwards their names.
    // Virtual-camera outputs.
    Q_PROPERTY(bool isPushStreamToVirtualCam READ isPushStreamToVirtualCam WRITE setIsPushStreamToVirtualCam NOTIFY
                   isPushStreamToVirtualCamChanged)
    Q_PROPERTY(bool isPushStreamToCameraExtension READ isPushStreamToCameraExtension WRITE
                   setIsPushStreamToCameraExtension NOTIFY isPushStreamToCameraExtensionChanged)
    Q_PROPERTY(bool virtualDriverWell READ virtualDriverWell WRITE setVirtualDriverWell NOTIFY virtualDriverWellChanged)
    Q_PROPERTY(std::string cameraExtensionTag READ cameraExtensionTag WRITE setCameraExtensionTag NOTIFY
                   cameraExtensionTagChanged)
    Q_PROPERTY(std::string cameraExtensionKeepNotice READ cameraExtensionKeepNotice WRITE
                   setCameraExtensionKeepNotice NOTIFY cameraExtensionKeepNoticeChanged)

public:
    // ---- Creation and start-up --------------------------------------------
    using Services = HomeServices;
    static constexpr const char* kConsentRoute = "Velorin://requireconnectview";

    static HomeViewModelRef create(Services services = {});
    ~HomeViewModel() override;

    // Run each time the home view is shown / closed (main thread).
    void start();
    void stop();
    // Opens an application window route ("Velorin://..."); the shell installs it.
    void setOpenURL(std::function<void(const std::string&)> openURL) { openURL_ = std::move(openURL); }

    // Reads the brand of the settings again (the brand panel saves it).
    void loadBrandConfig() { brandModel_->loadBrandConfig(); }

    // A phone's connection request: the model the consent window binds to;
    // the names below forward to it (main thread).
    ConnectionRequestModel& connectionRequestModel() const { return *connectionRequestModel_; }
    // The pending request of the consent window opened last: its phone's
    // name, and the address agreeing posts ("default" when none waits).
    static std::string pendingConnectName() { return ConnectionRequestModel::pendingConnectName(); }
    static std::string pendingConnectIp() { return ConnectionRequestModel::pendingConnectIp(); }
    void askToConnect(const DeviceRef& device) { connectionRequestModel_->askToConnect(device); }
    void allowConnection(const std::string& ip) { connectionRequestModel_->allowConnection(ip); }
    void declineConnection(const std::string& ip) { connectionRequestModel_->declineConnection(ip); }
    const DeviceRef& pendingRequest() const { return connectionRequestModel_->pendingRequest(); }

    const std::shared_ptr<Layer>& layer() const { return layer_; }
    // The camera road from the adjust chain to the outputs, made with the controller.
    const std::shared_ptr<FrameRoad>& frameRoad() const { return road_; }
    const std::shared_ptr<AdjustService>& adjustService() const { return adjustService_; }
    const std::shared_ptr<DeviceManager>& deviceManager() const { return deviceManager_; }
    const std::shared_ptr<RecordServive>& recordService() const { return recordService_; }
    bool firstShow() const { return firstShow_; }

    // The channel of the phone link that went away last (any thread).
    std::optional<std::string> disConnectedChannelID() const;
    void setDisConnectedChannelID(std::optional<std::string> channelId);

    // ---- Scenes ------------------------------------------------------------
    // The scene strip's model; the scene properties below forward to it.
    ScenesModel& scenesModel() const { return *scenesModel_; }
    const SceneList& scenes() const { return scenesModel_->scenes(); }
    void setScenes(SceneList scenes) { scenesModel_->setScenes(std::move(scenes)); }
    const bool& showAddCamera() const { return scenesModel_->showAddCamera(); }
    void setShowAddCamera(bool show) { scenesModel_->setShowAddCamera(show); }
    const bool& showSelectLocalCamera() const { return scenesModel_->showSelectLocalCamera(); }
    void setShowSelectLocalCamera(bool show) { scenesModel_->setShowSelectLocalCamera(show); }
    const bool& showSelectPhoneCamera() const { return scenesModel_->showSelectPhoneCamera(); }
    void setShowSelectPhoneCamera(bool show) { scenesModel_->setShowSelectPhoneCamera(show); }
    void setupScenes();
    void addSceneTapped();
    ScenesItemRef newScene();
    void selectScene(const ScenesItemRef& target);
    void deleteScene(const ScenesItemRef& scene);
    void assignSourceToScene(const std::optional<std::string>& deviceId);
    void disconnectScenes(const Channel& channel);
    BackgroundItemRef saveSceneBackground(const BackgroundItemRef& item);
    void sceneLayoutChanged(ScenesItem& scene, bool flag);
    void updateSourceFlags(uint64_t sourceType);
    void releaseSceneCamera(const ScenesItem& scene);
    // The link a deleted scene held alone and that stays open (a phone
    // streams on): its pictures go to no scene until the person chooses the
    // device again or it connects anew, and the chain leaves them alone.
    void releaseSceneLink(const ScenesItem& scene);

    // ---- Frame routing and preview -----------------------------------------
    // The main-thread half of the camera road: the newest processed picture
    // becomes cameraFrame and the floating window's picture.
    void publishCameraFrame(const ChannelRef& channel, const imaging::ImageRef& image);
    // The selected scene's source, as the scenes change: when it is another,
    // the camera picture leaves the composition, the preview and the
    // floating window until the new source's first frame. A source that
    // sends keeps the last picture in all three meanwhile (with Blur its
    // first picture takes a few frames' time), for kHeldPictureAtMost.
    void followCurrentSource(const std::optional<std::string>& channelId);
    static constexpr std::chrono::milliseconds kHeldPictureAtMost{2000};
    // Background and brand pictures for the previews (any thread).
    void publishBackgroundFrame(const media::PixelBufferRef& buffer);
    void publishBrandFrame(const media::PixelBufferRef& buffer);
    void layoutCameraBox(bool full);
    void resizePreview(double width, double height);
    double visioWidth() const { return box_.visio.width; }
    double visioHeight() const { return box_.visio.height; }
    // The camera box as the worker last saw it from the main thread.
    Rect cameraBoxSnapshot() const { return road_->cameraBox(); }
    // Whether the phone the preview shows stopped sending with its link open.
    PhoneSendingWatch& phoneSendingWatch() const { return *sendingWatch_; }
    EffectPaceWatch& effectPaceWatch() const { return *paceWatch_; }

    // ---- Camera-extension output -----------------------------------------
    // The link to the extension program (none when the services give none)
    // and the output that feeds its sink, both made with the controller. The
    // switch isPushStreamToCameraExtension drives the output, `leave` the
    // road; cameraExtensionTag follows the link's. cameraExtensionKeepNotice
    // says while a turn of the switch, or the extension's activation or
    // uninstall, could not be kept for the next start (home/UnkeptChanges.h).
    const std::shared_ptr<CameraExtensionLink>& cameraExtension() const { return cameraExtension_; }
    const std::shared_ptr<CameraExtensionOutput>& cameraExtensionOutput() const { return cameraExtensionOutput_; }
    // Capture devices that appear (the camera extension's sink among them);
    // part of start(), registered once.
    void observeCameraConnected();
    // The uninstall notice: submits the deactivation and switches the output off.
    void deactivateCameraExtension();
    // What a write of the switch's row or the activation state came to.
    void noteCameraExtensionWrite(const std::string& key, const std::optional<std::string>& failure,
                                  UnkeptChanges::Write write);

    // ---- Engine events -----------------------------------------------------
    void adjustChangedWithAdd(bool add, const std::shared_ptr<IAdjust>& adjust) override;
    void metadataChangedWithAdjust(const std::shared_ptr<IAdjust>& adjust) override;
    void fromRemoteeventWithChannel(const ChannelRef& channel, uint64_t action, const std::any& args) override;
    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) override;

    // ---- Notifications and phone events ------------------------------------
    // The panels' and menus' notifications; part of addObservers().
    void addPanelObservers();
    void selectSource(const SelectSource& choice);
    // The help action: the connection guide's web address in the browser,
    // off the main thread; `told` (when given) hears on the main queue
    // whether a program opened it, and the address.
    void openConnectGuide(std::function<void(bool opened, const std::string& address)> told = {});
    // The scene bound to `channel`'s link (main thread); none when no scene holds it.
    ScenesItemRef sceneOfChannel(const Channel& channel) const;
    // The rotation a phone's orientation tag stands for: 0, -90, -180, -270.
    static int64_t rotationForOrientation(int64_t tag);
    // The resolution a phone's resolution report asks for (4 or 1080).
    static std::optional<int64_t> resolutionFromHdInfo(const std::vector<uint8_t>& body);

    // ---- Effect and camera commands ------------------------------------------
    void setFlip(int64_t value);
    void rotateBy90(bool left);
    void sendZoom();
    void applyTransparency();
    // After the reset of every effect: the transform's values are those of
    // the empty chain (no rotation, full opacity) and the phone's zoom goes
    // back to none, so each control shows the value in force.
    void transformReset();
    void requestDoubleCamera(bool on);
    // The leave button: true flips `leave`, false does nothing.
    void leaveTapped(bool on);
    void setupHdItems();
    void selectHdItem(const HdItemRef& item);
    void loadMicrophones();
    void loadMicrophones(const std::vector<avfoundation::CaptureDeviceRef>& devices,
                         const avfoundation::CaptureDeviceRef& defaultDevice);
    void selectMicrophone(const MicrophoneItemRef& item);
    MicrophoneItemRef findMicrophoneItem(const std::string& uniqueID) const;
    // The unique ID of the microphone chosen in the list; none when none is.
    std::optional<std::string> selectedMicrophoneID() const;
    int64_t rotationValue() const { return rotationValue_; }

    // ---- Tips and AI quality ---------------------------------------------------
    void setupAIQualityItems();
    void addTip(TipType type, int value);
    void setBlur(const AdjustTipItemRef& tip);
    void selectAIQuality(const AIQualityItemRef& item);
    void setChromaKeyHueRange(double from, double to);
    // Follows an AI background setting with the blur chip (any thread).
    void syncBlurTip(const AdjustMetadataRef& metadata);

    // ---- Plug-in output ----------------------------------------------------------
    const std::shared_ptr<VirtualCameraOutput>& virtualCameraOutput() const { return virtualCameraOutput_; }
    // What the plug-in output's switch and the toolbar show: the output is
    // on and its installed plug-in can give the element.
    bool pluginOutputWorks() const { return isPushStreamToVirtualCam() && virtualDriverWell(); }
    // The output is on and its plug-in is still being checked or installed
    // (the switch shows that it is on its way).
    bool pluginOutputInstalling() const {
        return isPushStreamToVirtualCam() && virtualDriverInstalling() && !virtualDriverWell();
    }

    // ---- Backgrounds ---------------------------------------------------------
    // The backgrounds model; the names below forward to it.
    BackgroundsModel& backgroundsModel() const { return *backgroundsModel_; }
    const imaging::ImageRef& backgroundFrame() const { return backgroundsModel_->backgroundFrame(); }
    void setBackgroundFrame(imaging::ImageRef image) { backgroundsModel_->setBackgroundFrame(std::move(image)); }
    const bool& playVideo() const { return backgroundsModel_->playVideo(); }
    void setPlayVideo(bool value) { backgroundsModel_->setPlayVideo(value); }
    const bool& playWebbrowser() const { return backgroundsModel_->playWebbrowser(); }
    void setPlayWebbrowser(bool value) { backgroundsModel_->setPlayWebbrowser(value); }
    const imaging::ImageRef& videoFrame() const { return backgroundsModel_->videoFrame(); }
    void changeBackground(const BackgroundItemRef& item) { backgroundsModel_->changeBackground(item); }
    void setImageBackground(const BackgroundItemRef& item) { backgroundsModel_->setImageBackground(item); }
    imaging::ImageRef loadBackgroundImage(const BackgroundItem& item) const {
        return backgroundsModel_->loadBackgroundImage(item);
    }
    void applyBackgroundBlur(int strength) { backgroundsModel_->applyBackgroundBlur(strength); }
    media::PixelBufferRef backgroundCVbuffer() const { return backgroundsModel_->backgroundCVbuffer(); }
    std::optional<int> blurTipValue() const { return backgroundsModel_->blurTipValue(); }
    void setBlurTipValue(std::optional<int> value) { backgroundsModel_->setBlurTipValue(value); }
    void startScreenCapture(const AppScreenItemRef& item) { backgroundsModel_->startScreenCapture(item); }
    void stopScreenCapture() { backgroundsModel_->stopScreenCapture(); }
    void stopAllBackgrounds() { backgroundsModel_->stopAllBackgrounds(); }
    void setWebBackground(const BackgroundItemRef& item) { backgroundsModel_->setWebBackground(item); }
    void updateWebFrame(const std::string& url, const media::PixelBufferRef& buffer) {
        backgroundsModel_->updateWebFrame(url, buffer);
    }
    void setVideoBackground(const BackgroundItemRef& item) { backgroundsModel_->setVideoBackground(item); }
    void playVideoBackground(const std::string& url) { backgroundsModel_->playVideoBackground(url); }
    void restartVideo() { backgroundsModel_->restartVideo(); }
    const std::shared_ptr<BackgroundSources>& backgroundSources() const {
        return backgroundsModel_->backgroundSources();
    }

    // ---- Brand overlay -----------------------------------------------------
    // The brand model; the brand names below forward to it.
    BrandModel& brandModel() const { return *brandModel_; }
    const BrandConfigRef& brandDataConfig() const { return brandModel_->brandDataConfig(); }
    void setBrandDataConfig(BrandConfigRef config) { brandModel_->setBrandDataConfig(std::move(config)); }
    void applyBrand() { brandModel_->applyBrand(); }
    void removeBrand() { brandModel_->removeBrand(); }
    const BrandOverlay& brandOverlay() const { return brandModel_->brandOverlay(); }

    // ---- Snapshots and recording -------------------------------------------
    // The record button; false only while a start is under way (see
    // SnapshotRecordController::toggleRecording).
    bool toggleRecording();
    // The pause-and-resume button, resuming after the record delay setting.
    void toggleRecordPause();
    // The snapshot button; false while a snapshot or count-down is pending.
    bool takeSnapshot();
    const std::shared_ptr<SnapshotRecordController>& snapshotRecord() const { return snapshotRecord_; }
    // What the toolbar shows of them; the properties below forward to it.
    SnapshotRecordModel& snapshotRecordModel() const { return *snapshotRecordModel_; }
    const bool& recordPlay() const { return snapshotRecordModel_->recordPlay(); }
    void setRecordPlay(bool value) { snapshotRecordModel_->setRecordPlay(value); }
    const bool& recording() const { return snapshotRecordModel_->recording(); }
    void setRecording(bool value) { snapshotRecordModel_->setRecording(value); }
    const std::string& recordTimeStr() const { return snapshotRecordModel_->recordTimeStr(); }
    void setRecordTimeStr(std::string value) { snapshotRecordModel_->setRecordTimeStr(std::move(value)); }
    const bool& showSnapshotSuccessTip() const { return snapshotRecordModel_->showSnapshotSuccessTip(); }
    void setShowSnapshotSuccessTip(bool value) { snapshotRecordModel_->setShowSnapshotSuccessTip(value); }
    const bool& showDelay() const { return snapshotRecordModel_->showDelay(); }
    void setShowDelay(bool value) { snapshotRecordModel_->setShowDelay(value); }
    const std::string& delay() const { return snapshotRecordModel_->delay(); }
    void setDelay(std::string value) { snapshotRecordModel_->setDelay(std::move(value)); }

    // ---- Hooks of services that come with their own components -----------
    void observeAndroidUsb();
    void removeAndroidUsbObserver();
    void startUsbServices();
    // The Android adb sequences of this controller (after the first start).
    const std::shared_ptr<AndroidPortReversal>& androidPortReversal() const { return androidPortReversal_; }
    void addObservers();
    void setupToolLists();

    // ---- Published properties ----------------------------------------------
    VELORIN_PUBLISHED(imaging::ImageRef, cameraFrame, setCameraFrame);
    VELORIN_PUBLISHED(imaging::ImageRef, brandFrame, setBrandFrame);
    VELORIN_PUBLISHED(imaging::ImageRef, leavingFrame, setLeavingFrame);
    // The size of the frame that goes out (the composition's), whose shape
    // the preview's picture and the floating window's take.
    VELORIN_PUBLISHED(Size, frameSize, setFrameSize) = Size{1280, 720};
    VELORIN_PUBLISHED(bool, showLibary, setShowLibary) = false;
    VELORIN_PUBLISHED(bool, leave, setLeave) = false;
    VELORIN_PUBLISHED(bool, isPhoneCamera, setIsPhoneCamera) = false;
    VELORIN_PUBLISHED(bool, isSupportDoubleCamera, setIsSupportDoubleCamera) = false;
    VELORIN_PUBLISHED(NavigationList, navigationItems, setNavigationItems);
    VELORIN_PUBLISHED(NavType, detailToolType, setDetailToolType) = NavType::background;
    VELORIN_PUBLISHED(bool, isPushStreamToVirtualCam, setIsPushStreamToVirtualCam) = false;
    VELORIN_PUBLISHED(bool, isPushStreamToCameraExtension, setIsPushStreamToCameraExtension) = false;
    VELORIN_PUBLISHED(bool, virtualDriverWell, setVirtualDriverWell) = false;
    VELORIN_PUBLISHED(bool, virtualDriverInstalling, setVirtualDriverInstalling) = false;
    VELORIN_PUBLISHED(bool, showTipItems, setShowTipItems) = false;
    VELORIN_PUBLISHED(double, transparentValue, setTransparentValue) = 100.0;
    VELORIN_PUBLISHED(double, zoomValue, setZoomValue) = 0.0;
    VELORIN_PUBLISHED(std::string, cameraExtensionTag, setCameraExtensionTag);
    VELORIN_PUBLISHED(std::string, cameraExtensionKeepNotice, setCameraExtensionKeepNotice);
    VELORIN_PUBLISHED(HdList, hdItems, setHdItems);
    VELORIN_PUBLISHED(MicrophoneList, microphoneItems, setMicrophoneItems);
    VELORIN_PUBLISHED(TipList, tipItems, setTipItems);
    VELORIN_PUBLISHED(AIQualityList, aiQualityItems, setAiQualityItems);

public:
    // The camera box (published); each write also refreshes the worker's snapshot.
    double cameraBoxWidth() const { return box_.box.width; }
    double cameraBoxHeight() const { return box_.box.height; }
    const Size& cameraOffset() const { return box_.offset; }
    void setCameraBoxWidth(double width);
    void setCameraBoxHeight(double height);
    void setCameraOffset(Size offset);

Q_SIGNALS:
    void cameraFrameChanged();
    void brandFrameChanged();
    void leavingFrameChanged();
    void frameSizeChanged();
    void cameraBoxWidthChanged();
    void cameraBoxHeightChanged();
    void cameraOffsetChanged();
    void isPhoneCameraChanged();
    void isSupportDoubleCameraChanged();
    void navigationItemsChanged();
    void detailToolTypeChanged();
    void showLibaryChanged();
    void showTipItemsChanged();
    void leaveChanged();
    void transparentValueChanged();
    void zoomValueChanged();
    void isPushStreamToVirtualCamChanged();
    void isPushStreamToCameraExtensionChanged();
    void virtualDriverWellChanged();
    void virtualDriverInstallingChanged();
    void cameraExtensionTagChanged();
    void cameraExtensionKeepNoticeChanged();
    void hdItemsChanged();
    void microphoneItemsChanged();
    void tipItemsChanged();
    void aiQualityItemsChanged();
    // Something inside an item the controller lists changed (a chip's value,
    // a resolution's or a microphone's choice), so views reading items
    // through the controller refresh. The scenes model announces its scenes'
    // changes itself (sceneChanged).
    void objectChanged();

private:
    // Tests and benches drive single start-up steps through this hook.
    friend struct HomeStartSteps;

    // The steps of start(), in its order.
    void setupAnalytics();
    void copySettingsDatabase();
    void loadRecordSettings();
    void loadSnapshotSettings();
    void attachDelegates(bool attach);
    void observeDeviceManager();
    void setupNavigationItems();

    explicit HomeViewModel(Services services);

    // ---- State and start-up ----
    Services services_;
    std::function<void(const std::string&)> openURL_;
    std::shared_ptr<AdjustService> adjustService_;
    std::shared_ptr<DeviceManager> deviceManager_;
    std::shared_ptr<RecordServive> recordService_;
    std::shared_ptr<Layer> layer_;
    bool firstShow_ = true;
    // Steps of the start that run once per controller, however often the
    // home view is shown.
    bool observersAdded_ = false;
    bool usbServicesStarted_ = false;
    bool defaultCameraStarted_ = false;
    bool cameraObserverAdded_ = false;
    std::optional<DeviceManager::Token> deviceToken_;
    void makeConnectionRequestModel();
    std::unique_ptr<ConnectionRequestModel> connectionRequestModel_;

    // ---- Notification observers ----
    notify::Token selectSourceObserver_;
    notify::Token androidUsbConnectedObserver_;

    // ---- Scenes ----
    std::unique_ptr<ScenesModel> scenesModel_;
    void makeScenesModel();
    // The scene check bound `scene` to a link: when it is the selected scene,
    // the preview shows that source (no "Add a camera" panel over it) and the
    // toolbar's source flags follow it.
    void sceneBound(const ScenesItem& scene);
    void makeBrandModel();

    // ---- Frame routing and preview ----
    void makeFrameRoad();
    std::shared_ptr<FrameRoad> road_;
    CameraBox box_;  // main thread: preview size, camera box and offset
    void refreshBoxSnapshot() { road_->setCameraBox(box_.rect()); }
    // The snapshot's and the recorder's places in the road.
    std::shared_ptr<MergeDelegate> snapshotStep_, recorderStep_;
    void makeSendingWatch();
    std::shared_ptr<PhoneSendingWatch> sendingWatch_;
    void makePaceWatch();
    std::shared_ptr<EffectPaceWatch> paceWatch_;

    // ---- Components (made with the controller; create() wires them) ----
    void makeBackgroundsModel();
    std::unique_ptr<BackgroundsModel> backgroundsModel_;
    std::unique_ptr<BrandModel> brandModel_;
    std::shared_ptr<SnapshotRecordController> snapshotRecord_;
    std::shared_ptr<SnapshotRecordModel> snapshotRecordModel_ = std::make_shared<SnapshotRecordModel>();
    std::shared_ptr<AndroidPortReversal> androidPortReversal_;

    // ---- Camera-extension output ----
    void setupCameraExtensionOutput();
    std::shared_ptr<CameraExtensionLink> cameraExtension_;
    std::shared_ptr<CameraExtensionOutput> cameraExtensionOutput_;
    UnkeptChanges cameraExtensionUnkept_;

    // ---- Notifications, commands, tips and the plug-in output ----
    // Removes its observers when the controller goes.
    struct ObserverTokens {
        std::vector<notify::Token> tokens;
        ~ObserverTokens();
    };
    ObserverTokens panelObservers_;
    int64_t rotationValue_ = 0;
    // Set while transformReset shows full opacity: the chain stays empty.
    bool transparencyOfEmptyChain_ = false;
    // Forward each listed item's changes as the controller's own.
    std::vector<QMetaObject::Connection> hdSubscriptions_, micSubscriptions_, tipsSubscriptions_,
        aiQualitySubscriptions_;
    void connectCommands();
    // Phone events, on the main thread, for the scene bound to the event's link.
    // An orientation is kept for its link (until the link goes): a link that
    // reports before a scene holds it is turned when a scene binds it.
    void applyOrientation(const ChannelRef& channel, int64_t tag);
    void applyLinkOrientation(const ScenesItem& scene);
    std::map<std::string, int64_t> linkOrientations_;  // by channel id; main thread
    // Sets the phone orientation's turn of a scene's picture (a turn it has
    // already changes nothing).
    void turnScene(const ScenesItem& scene, int64_t degrees);
    void answerDoubleCamera(const ChannelRef& channel);
    void applyHdInfo(const std::vector<uint8_t>& body);
    void setupVirtualCameraOutput();
    void pushStreamToVirtualCamChanged();
    std::shared_ptr<VirtualCameraOutput> virtualCameraOutput_;
};

}  // namespace velorin
