// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustService.h"

#include <algorithm>

#include "core/CVPixelUtil.h"
#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "engine/adjust/DeviceRegistry.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

namespace {
// Source ids are compared as optional texts: an empty identifier is none.
std::optional<std::string> idOf(const std::string& identifier) {
    if (identifier.empty()) return std::nullopt;
    return identifier;
}
std::optional<std::string> channelIdOf(const ChannelRef& channel) {
    return channel ? idOf(channel->channelIdentifer) : std::nullopt;
}
std::optional<std::string> deviceIdOf(const ChannelRef& channel) {
    return channel ? idOf(channel->deviceIdentifer) : std::nullopt;
}
}  // namespace

bool AdjustChain::isRunning(AdjustCategory category, AdjustAction action) const {
    return std::any_of(adjusts.begin(), adjusts.end(), [&](const IAdjustRef& adjust) {
        const auto& metadata = adjust->adjustMetadata();
        return metadata->adjustCategory() == category && metadata->adjustAction() == action;
    });
}

bool AdjustChain::contains(const IAdjust& adjust) const {
    return std::any_of(adjusts.begin(), adjusts.end(), [&](const IAdjustRef& running) { return running.get() == &adjust; });
}

const std::shared_ptr<AdjustService>& AdjustService::shared() {
    // Never destroyed: producers and stage workers may still call in at exit.
    static auto* instance = new std::shared_ptr<AdjustService>(create(VideoDataExchangeCenter::shareVideoDataExchangeCenter()));
    return *instance;
}

std::shared_ptr<AdjustService> AdjustService::create(VideoDataExchangeCenter& center) {
    auto service = std::make_shared<AdjustService>(Private{}, center);
    center.setDelegate(service);
    service->sequenceTask_->setHandleDelegate(service);
    service->sequenceTask_->setOutputDelegate(service);
    service->sequenceTask_->run();
    return service;
}

AdjustService::AdjustService(Private, VideoDataExchangeCenter& center)
    : center_(center), sequenceTask_(FrameTask::initWithLimitCount(kWaitingFrames)),
      adjustFactory_(std::make_shared<AdjustFactory>()) {
    std::lock_guard lock(adjustLock_);
    publishChain();
}

void AdjustService::publishChain() {
    auto chain = std::make_shared<AdjustChain>(
        AdjustChain{adjusts_, adjustFactory_, sceneId_, currentChannelId_, currentDeviceId_});
    std::lock_guard lock(chainLock_);
    chain_ = std::move(chain);
}

std::shared_ptr<const AdjustChain> AdjustService::chain() const {
    std::lock_guard lock(chainLock_);
    return chain_;
}

AdjustService::~AdjustService() { sequenceTask_->stop(); }

void AdjustService::rebuildTiles() {
    auto tiles = std::make_shared<Tiles>();
    for (const auto& entry : originalDelegates_) tiles->push_back(entry.second);
    tiles_ = std::move(tiles);
}

void AdjustService::setOriginalDelegate(const std::string& sceneId, std::weak_ptr<OriginalOutputDelegate> delegate) {
    std::lock_guard lock(originalLock_);
    originalDelegates_[sceneId] = std::move(delegate);
    rebuildTiles();
}

void AdjustService::removeOriginalDelegate(const std::string& sceneId) {
    std::lock_guard lock(originalLock_);
    originalDelegates_.erase(sceneId);
    rebuildTiles();
}

void AdjustService::outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) {
    if (!channel || !sampleBuffer) return;
    offerFrame(channel, sampleBuffer->imageBuffer());
}

bool AdjustService::offerFrame(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (!channel || !buffer) return false;
    return sequenceTask_->sendData(std::make_shared<CMSampleBufferWithChannel>(channel, buffer));
}

void AdjustService::raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) {
    if (!channel) return;
    if (action == static_cast<uint64_t>(RemoteEventAction::connected)) {
        if (auto observer = center_.createVideoDataObserver(channel->channelIdentifer))
            observer->setDelegate(weak_from_this());
        return;
    }
    if (action == static_cast<uint64_t>(RemoteEventAction::disconnected))
        center_.removeVideoDataObserver(channel->channelIdentifer);
    if (auto delegate = fromRemoteEventDelegate()) delegate->fromRemoteeventWithChannel(channel, action, args);
}

void AdjustService::outputEvent(const CMSampleBufferWithChannelRef& item) {
    if (!item) return;
    if (item->rerun)
        rerunFrame();
    else
        processFrame(item->channel, item->buffer);
}

void AdjustService::processFrame(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (auto check = checkSceneDelegate()) check->checkSceneWithChannel(channel);
    sendToOriginalDelegates(channel, buffer);

    std::lock_guard lock(adjustLock_);
    if (channelIdOf(channel) != currentChannelId_) return;
    newestChannel_ = channel;
    newestBuffer_ = buffer;
    haveNewest_ = true;
    runChain(channel, buffer);
}

void AdjustService::rerunNewestFrame() {
    // Looked at without the chain's lock: a setting may move during a frame.
    if (!haveNewest_.load()) return;
    // A frame waiting in the queue shows the change anyway.
    if (sequenceTask_->bufferBlock().count() > 0) return;
    if (rerunWaiting_.exchange(true)) return;
    if (!sequenceTask_->sendData(std::make_shared<CMSampleBufferWithChannel>(nullptr, nullptr, true)))
        rerunWaiting_ = false;
}

void AdjustService::rerunFrame() {
    rerunWaiting_ = false;
    // A frame that came after the request runs the chain as it is now.
    if (sequenceTask_->bufferBlock().count() > 0) return;
    std::lock_guard lock(adjustLock_);
    if (!newestBuffer_ || channelIdOf(newestChannel_) != currentChannelId_) return;
    ++reruns_;
    runChain(newestChannel_, newestBuffer_);
}

media::PixelBufferRef AdjustService::newestFrame() const {
    std::lock_guard lock(adjustLock_);
    return channelIdOf(newestChannel_) == currentChannelId_ ? newestBuffer_ : nullptr;
}

void AdjustService::adjustSettingChanged(const IAdjust& sender) {
    if (chain()->contains(sender)) rerunNewestFrame();
}

void AdjustService::runChain(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (adjusts_.empty()) {
        if (auto output = adjustOutputDelegate()) output->adjustOutputWithChannel(channel, buffer);
        return;
    }
    // Stages may change their buffer in place: they get a copy, so the tiles'
    // picture stays as it came.
    auto pool = copyPool_.poolFor(buffer->width(), buffer->height(), buffer->format());
    media::PixelBufferRef copy = CVPixelUtil::RBGBuffereCopyWithPixelBuffer(buffer, pool.get());
    if (!copy) return;
    const IAdjustRef first = adjusts_.front();
    first->adjustWithChannel(channel, copy);
}

void AdjustService::sendToOriginalDelegates(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    std::shared_ptr<const Tiles> tiles;
    {
        std::lock_guard lock(originalLock_);
        tiles = tiles_;
    }
    for (const auto& entry : *tiles)
        if (auto tile = entry.lock()) tile->originalOutputWithChannel(channel, buffer);
}

IAdjustRef AdjustService::nextAdjust(const IAdjust& sender) const {
    for (const auto& adjust : adjusts_)
        if (adjust->sequenceID() > sender.sequenceID()) return adjust;
    return nullptr;
}

void AdjustService::adjustResultWithSender(const IAdjust& sender, const ChannelRef& channel,
                                           const media::PixelBufferRef& buffer) {
    IAdjustRef next;
    {
        std::lock_guard lock(adjustLock_);
        // A stage that left the chain while its frame was in flight delivers
        // nowhere, also when it raced the clearing of its delegate.
        const bool running = std::any_of(adjusts_.begin(), adjusts_.end(),
                                         [&](const IAdjustRef& adjust) { return adjust.get() == &sender; });
        if (!running) return;
        next = nextAdjust(sender);
    }
    if (next)
        next->adjustWithChannel(channel, buffer);
    else if (auto output = adjustOutputDelegate())
        output->adjustOutputWithChannel(channel, buffer);
}

void AdjustService::reportChange(bool add, const IAdjustRef& adjust) {
    if (auto changed = adjustChangedDelegate()) changed->adjustChangedWithAdd(add, adjust);
}

void AdjustService::addAdjust(const IAdjustRef& adjust) {
    if (!adjust) return;
    // A stage that runs already (a slider moving its setting) changes nothing.
    if (chain()->contains(*adjust)) return;
    std::lock_guard lock(adjustLock_);
    const bool present = std::any_of(adjusts_.begin(), adjusts_.end(), [&](const IAdjustRef& running) {
        return running->sequenceID() == adjust->sequenceID();
    });
    if (present) return;
    adjust->prepareAdjust();
    adjust->setDelegate(weak_from_this());
    adjusts_.push_back(adjust);
    std::stable_sort(adjusts_.begin(), adjusts_.end(),
                     [](const IAdjustRef& a, const IAdjustRef& b) { return a->sequenceID() < b->sequenceID(); });
    publishChain();
    reportChange(true, adjust);
}

void AdjustService::removeAdjust(const IAdjustRef& adjust) {
    if (!adjust) return;
    std::lock_guard lock(adjustLock_);
    adjust->removeAdjust();
    std::erase_if(adjusts_, [&](const IAdjustRef& running) { return running->sequenceID() == adjust->sequenceID(); });
    adjust->setDelegate({});
    publishChain();
    reportChange(false, adjust);
}

void AdjustService::removeAllAdjusts() {
    {
        std::lock_guard lock(adjustLock_);
        for (const auto& adjust : adjusts_) {
            adjust->removeAdjust();
            adjust->setDelegate({});
            reportChange(false, adjust);
        }
        adjusts_.clear();
        publishChain();
    }
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraAllReset);
}

void AdjustService::selectSceneFactory(const std::string& sceneId) {
    std::lock_guard lock(factoryLock_);
    if (adjustFactoryPool_.empty()) {
        adjustFactoryPool_[sceneId] = adjustFactory_;
        return;
    }
    auto& factory = adjustFactoryPool_[sceneId];
    if (!factory) factory = std::make_shared<AdjustFactory>();
    adjustFactory_ = factory;
}

void AdjustService::switchScene(const std::optional<std::string>& sceneId, const ChannelRef& channel) {
    if (!sceneId) return;
    std::lock_guard lock(adjustLock_);
    if (sceneId_ == sceneId && currentChannelId_ == channelIdOf(channel)) return;
    for (const auto& adjust : adjusts_) {
        adjust->setDelegate({});
        reportChange(false, adjust);
    }
    if (sceneId_) adjustPool_[*sceneId_] = adjusts_;
    sceneId_ = sceneId;
    currentChannelId_ = channelIdOf(channel);
    currentDeviceId_ = deviceIdOf(channel);
    selectSceneFactory(*sceneId);

    // Only the very first switch, before any scene had a chain, carries the
    // running chain over.
    std::vector<IAdjustRef> chain;
    if (adjustPool_.empty()) chain = adjusts_;
    if (auto saved = adjustPool_.find(*sceneId); saved != adjustPool_.end())
        chain.insert(chain.end(), saved->second.begin(), saved->second.end());
    for (const auto& adjust : chain) adjust->prepareAdjust();
    for (const auto& adjust : chain) {
        adjust->setDelegate(weak_from_this());
        reportChange(true, adjust);
    }
    adjustPool_[*sceneId] = chain;
    adjusts_ = std::move(chain);
    publishChain();
}

AdjustFactoryRef AdjustService::adjustFactoryOfScene(const std::string& sceneId) {
    // The current scene's set is the running one: the first switch files the
    // running set under it, and every later switch makes the scene's own set
    // the running one. Before the first switch the running set belongs to
    // whichever scene becomes current first; no other scene has a set yet.
    std::lock_guard lock(factoryLock_);
    if (adjustFactoryPool_.empty()) return nullptr;
    auto& factory = adjustFactoryPool_[sceneId];
    if (!factory) factory = std::make_shared<AdjustFactory>();
    return factory;
}

void AdjustService::addAdjustToScene(const std::string& sceneId, const IAdjustRef& adjust) {
    if (!adjust) return;
    // The current scene's running stage (a phone turning again) changes nothing.
    if (const auto running = chain(); running->sceneId == sceneId && running->contains(*adjust)) return;
    std::lock_guard lock(adjustLock_);
    if (sceneId_ == sceneId) return addAdjust(adjust);
    {
        std::lock_guard factories(factoryLock_);
        if (adjustFactoryPool_.empty()) return;
    }
    auto& chain = adjustPool_[sceneId];
    const bool present = std::any_of(chain.begin(), chain.end(), [&](const IAdjustRef& kept) {
        return kept->sequenceID() == adjust->sequenceID();
    });
    if (present) return;
    chain.push_back(adjust);
    std::stable_sort(chain.begin(), chain.end(),
                     [](const IAdjustRef& a, const IAdjustRef& b) { return a->sequenceID() < b->sequenceID(); });
}

void AdjustService::syncMetadataToDevice(const AdjustMetadataRef& metadata) {
    const std::optional<std::string> device = currentDeviceId();
    if (!device || !metadata) return;
    if (auto registry = DeviceRegistry::shared()) registry->sendAdjustMetadata(*device, metadata);
}

std::vector<IAdjustRef> AdjustService::adjusts() const { return chain()->adjusts; }

AdjustFactoryRef AdjustService::adjustFactory() const { return chain()->factory; }

std::optional<std::string> AdjustService::sceneId() const { return chain()->sceneId; }

std::optional<std::string> AdjustService::currentChannelId() const { return chain()->channelId; }

std::optional<std::string> AdjustService::currentDeviceId() const { return chain()->deviceId; }

}  // namespace velorin
