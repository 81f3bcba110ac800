// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustService.h"

#include <algorithm>

#include "core/CVPixelUtil.h"
#include "core/NotificationDefines.h"
#include "core/RemoteEventAction.h"
#include "engine/adjust/DeviceRegistry.h"
#include "platform/media/Time.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

namespace {
// Source ids are compared as optional texts: an empty identifier is none.
std::optional<std::string> idOf(const std::string& identifier) {
    if (identifier.empty()) return std::nullopt;
    return identifier;
}
std::optional<std::string> deviceIdOf(const ChannelRef& channel) {
    return channel ? idOf(channel->deviceIdentifer) : std::nullopt;
}
// Puts `adjust` among `adjusts` in ascending sequence id; false, and nothing
// changed, when a stage of its sequence id is there already.
bool insertBySequence(std::vector<IAdjustRef>& adjusts, const IAdjustRef& adjust) {
    const int sequenceID = adjust->sequenceID();
    if (std::any_of(adjusts.begin(), adjusts.end(),
                    [&](const IAdjustRef& running) { return running->sequenceID() == sequenceID; }))
        return false;
    adjusts.push_back(adjust);
    std::stable_sort(adjusts.begin(), adjusts.end(),
                     [](const IAdjustRef& a, const IAdjustRef& b) { return a->sequenceID() < b->sequenceID(); });
    return true;
}
// `chain` with other stages.
std::shared_ptr<const AdjustChain> withAdjusts(const AdjustChain& chain, std::vector<IAdjustRef> adjusts) {
    auto changed = std::make_shared<AdjustChain>(chain);
    changed->adjusts = std::move(adjusts);
    return changed;
}
}  // namespace

bool AdjustChain::isRunning(AdjustCategory category, AdjustAction action) const {
    return std::any_of(adjusts.begin(), adjusts.end(), [&](const IAdjustRef& adjust) {
        const auto& metadata = adjust->adjustMetadata();
        return metadata->adjustCategory() == category && metadata->adjustAction() == action;
    });
}

bool AdjustChain::writesIntoItsInput() const {
    return std::any_of(adjusts.begin(), adjusts.end(), [](const IAdjustRef& adjust) { return adjust->changesItsInput(); });
}

bool AdjustChain::contains(const IAdjust& adjust) const {
    return std::any_of(adjusts.begin(), adjusts.end(), [&](const IAdjustRef& running) { return running.get() == &adjust; });
}

IAdjustRef AdjustChain::nextAfter(const IAdjust& sender) const {
    for (const auto& adjust : adjusts)
        if (adjust->sequenceID() > sender.sequenceID()) return adjust;
    return nullptr;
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
      chain_(std::make_shared<AdjustChain>(AdjustChain{{}, std::make_shared<AdjustFactory>(), {}, {}, {}})),
      applied_(chain_) {
    sequenceTask_->setReplaces(replacesWaitingFrame);
}

std::shared_ptr<const AdjustChain> AdjustService::chain() const {
    std::lock_guard lock(chainLock_);
    return chain_;
}

void AdjustService::publish(std::shared_ptr<const AdjustChain> chain, StageGate::Change stageWork) {
    // Queued under the book's lock: the stages see the changes in the order
    // readers saw them.
    stageGate_.queue(std::move(stageWork));
    std::lock_guard lock(chainLock_);
    chain_ = std::move(chain);
}

void AdjustService::setApplied(std::shared_ptr<const AdjustChain> chain) {
    std::lock_guard lock(appliedLock_);
    applied_ = std::move(chain);
}

std::shared_ptr<const AdjustChain> AdjustService::appliedChain() const {
    std::lock_guard lock(appliedLock_);
    return applied_;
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
    arrivals_.note(channel->channelIdentifer, FrameArrivals::Clock::now());
    // A picture whose source did not say when it was captured (a phone's,
    // decoded just now) was captured about as it comes.
    if (buffer->captureTime() <= 0) buffer->setCaptureTime(media::host::nowNanos());
    return sequenceTask_->sendData(std::make_shared<CMSampleBufferWithChannel>(channel, buffer));
}

void AdjustService::raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) {
    if (!channel) return;
    const std::string& key = channel->channelIdentifer;
    if (action == static_cast<uint64_t>(RemoteEventAction::connected)) {
        // Every observer gets every channel's buffers: each relays its own
        // channel's alone, so a frame is worked once whatever the number of
        // sources connected.
        if (auto observer = center_.createVideoDataObserver(key)) {
            std::shared_ptr<ChannelFrameRelay> relay;
            {
                std::lock_guard lock(relayLock_);
                auto& slot = relays_[key];
                if (!slot) slot = std::make_shared<ChannelFrameRelay>(key, weak_from_this());
                relay = slot;
            }
            observer->setDelegate(relay);
        }
        return;
    }
    if (action == static_cast<uint64_t>(RemoteEventAction::disconnected)) {
        center_.removeVideoDataObserver(key);
        {
            std::lock_guard lock(relayLock_);
            relays_.erase(key);
        }
        arrivals_.forget(key);
    }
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

    StageGate::Hold hold(stageGate_);
    const auto chain = appliedChain();
    if (channelIdOf(channel) != chain->channelId) return;
    {
        std::lock_guard lock(newestLock_);
        newest_ = {channel, buffer};
    }
    haveNewest_ = true;
    runChain(*chain, channel, buffer);
}

void AdjustService::rerunNewestFrame() {
    // Looked at without the stages: a setting may move during a frame.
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
    StageGate::Hold hold(stageGate_);
    const auto chain = appliedChain();
    const auto [channel, buffer] = newestOf(chain->channelId);
    if (!buffer) return;
    ++reruns_;
    runChain(*chain, channel, buffer);
}

AdjustService::Newest AdjustService::newestOf(const std::optional<std::string>& channelId) const {
    std::lock_guard lock(newestLock_);
    // Once another source is current, its frames are the newest, not these.
    if (channelIdOf(newest_.channel) != channelId) return {};
    return newest_;
}

media::PixelBufferRef AdjustService::newestFrame() const { return newestOf(chain()->channelId).buffer; }

void AdjustService::adjustSettingChanged(const IAdjust& sender) {
    if (chain()->contains(sender)) rerunNewestFrame();
}

void AdjustService::runChain(const AdjustChain& chain, const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    if (chain.adjusts.empty()) {
        if (auto output = adjustOutputDelegate()) output->adjustOutputWithChannel(channel, buffer);
        return;
    }
    // A stage that changes its buffer in place gets a copy, so the tiles'
    // picture and the newest frame stay as they came; a chain whose stages
    // all leave their input alone (flip, rotation, AI background, chroma
    // key) takes the frame itself, which a 4K picture's copy would cost.
    if (!chain.writesIntoItsInput()) return chain.adjusts.front()->adjustWithChannel(channel, buffer);
    auto pool = copyPool_.poolFor(buffer->width(), buffer->height(), buffer->format());
    media::PixelBufferRef copy = CVPixelUtil::RBGBuffereCopyWithPixelBuffer(buffer, pool.get());
    if (!copy) return;
    chain.adjusts.front()->adjustWithChannel(channel, copy);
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

void AdjustService::adjustResultWithSender(const IAdjust& sender, const ChannelRef& channel,
                                           const media::PixelBufferRef& buffer) {
    // A stage that left the chain while its frame was in flight delivers
    // nowhere, also when it raced the clearing of its delegate.
    const auto applied = appliedChain();
    if (!applied->contains(sender)) return;
    // Off the frame's own thread a result comes late: once the stage's
    // removal has been asked for, it goes nowhere, also while the removal
    // waits for the frame that runs now. On that thread the frame keeps
    // the chain it started with.
    if (!stageGate_.heldByThisThread() && !chain()->contains(sender)) return;
    if (IAdjustRef next = applied->nextAfter(sender))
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
    {
        std::lock_guard lock(bookLock_);
        addLocked(adjust);
    }
    stageGate_.runQueued();
}

void AdjustService::addLocked(const IAdjustRef& adjust) {
    const auto before = chain();
    auto adjusts = before->adjusts;
    if (!insertBySequence(adjusts, adjust)) return;
    auto after = withAdjusts(*before, std::move(adjusts));
    publish(after, [this, adjust, after] {
        adjust->prepareAdjust();
        adjust->setDelegate(weak_from_this());
        setApplied(after);
        reportChange(true, adjust);
    });
}

void AdjustService::removeAdjust(const IAdjustRef& adjust) {
    if (!adjust) return;
    {
        std::lock_guard lock(bookLock_);
        const auto before = chain();
        auto adjusts = before->adjusts;
        std::erase_if(adjusts, [&](const IAdjustRef& running) { return running->sequenceID() == adjust->sequenceID(); });
        auto after = withAdjusts(*before, std::move(adjusts));
        adjust->resetRemovedSetting();
        publish(after, [this, adjust, after] {
            adjust->tearDown();
            setApplied(after);
            adjust->setDelegate({});
            reportChange(false, adjust);
        });
    }
    stageGate_.runQueued();
}

void AdjustService::removeAllAdjusts() {
    {
        std::lock_guard lock(bookLock_);
        const auto before = chain();
        auto after = withAdjusts(*before, {});
        for (const auto& adjust : before->adjusts) adjust->resetRemovedSetting();
        publish(after, [this, before, after] {
            for (const auto& adjust : before->adjusts) {
                adjust->tearDown();
                adjust->setDelegate({});
                reportChange(false, adjust);
            }
            setApplied(after);
        });
    }
    stageGate_.runQueued();
    // The panels reset themselves on it; the chain they read is empty by now.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraAllReset);
}

AdjustFactoryRef AdjustService::selectSceneFactory(const std::string& sceneId) {
    // The first scene adopts the stage set made with the service; every
    // later one gets a set of its own.
    if (adjustFactoryPool_.empty()) return adjustFactoryPool_[sceneId] = chain()->factory;
    auto& factory = adjustFactoryPool_[sceneId];
    if (!factory) factory = std::make_shared<AdjustFactory>();
    return factory;
}

void AdjustService::switchScene(const std::optional<std::string>& sceneId, const ChannelRef& channel) {
    if (!sceneId) return;
    {
        std::lock_guard lock(bookLock_);
        const auto before = chain();
        if (before->sceneId == sceneId && before->channelId == channelIdOf(channel)) return;
        if (before->sceneId) adjustPool_[*before->sceneId] = before->adjusts;

        // Only the very first switch, before any scene had a chain, carries
        // the running chain over.
        std::vector<IAdjustRef> adjusts;
        if (adjustPool_.empty()) adjusts = before->adjusts;
        if (auto saved = adjustPool_.find(*sceneId); saved != adjustPool_.end())
            adjusts.insert(adjusts.end(), saved->second.begin(), saved->second.end());
        adjustPool_[*sceneId] = adjusts;
        auto after = std::make_shared<const AdjustChain>(AdjustChain{
            std::move(adjusts), selectSceneFactory(*sceneId), sceneId, channelIdOf(channel), deviceIdOf(channel)});
        publish(after, [this, before, after] {
            for (const auto& adjust : before->adjusts) {
                adjust->setDelegate({});
                reportChange(false, adjust);
            }
            for (const auto& adjust : after->adjusts) adjust->prepareAdjust();
            setApplied(after);
            for (const auto& adjust : after->adjusts) {
                adjust->setDelegate(weak_from_this());
                reportChange(true, adjust);
            }
        });
    }
    stageGate_.runQueued();
}

AdjustFactoryRef AdjustService::adjustFactoryOfScene(const std::string& sceneId) {
    // The current scene's set is the running one: the first switch files the
    // running set under it, and every later switch makes the scene's own set
    // the running one. Before the first switch the running set belongs to
    // whichever scene becomes current first; no other scene has a set yet.
    std::lock_guard lock(bookLock_);
    if (adjustFactoryPool_.empty()) return nullptr;
    auto& factory = adjustFactoryPool_[sceneId];
    if (!factory) factory = std::make_shared<AdjustFactory>();
    return factory;
}

void AdjustService::addAdjustToScene(const std::string& sceneId, const IAdjustRef& adjust) {
    if (!adjust) return;
    // The current scene's running stage (a phone turning again) changes nothing.
    if (const auto running = chain(); running->sceneId == sceneId && running->contains(*adjust)) return;
    {
        std::lock_guard lock(bookLock_);
        if (chain()->sceneId != sceneId) {
            // Another scene's kept chain: it is set up at that scene's next switch.
            if (!adjustFactoryPool_.empty()) insertBySequence(adjustPool_[sceneId], adjust);
            return;
        }
        addLocked(adjust);
    }
    stageGate_.runQueued();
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
