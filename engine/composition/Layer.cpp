// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/Layer.h"

#include <algorithm>

#include "platform/media/Time.h"

namespace velorin {

std::shared_ptr<Layer> Layer::create() {
    std::shared_ptr<Layer> layer(new Layer());
    layer->layoutClock_.setDelegate(layer);
    return layer;
}

Layer::~Layer() { layoutClock_.stop(); }

void Layer::start() {
    std::lock_guard lock(countLock_);
    if (referenceCount_++ == 0) layoutClock_.start(kFrameRate);
}

void Layer::stop() {
    std::lock_guard lock(countLock_);
    if (referenceCount_ > 1) {
        --referenceCount_;
        return;
    }
    referenceCount_ = 0;
    layoutClock_.stop();
}

bool Layer::isRunning() const { return layoutClock_.running(); }

int Layer::referenceCount() const {
    std::lock_guard lock(countLock_);
    return referenceCount_;
}

void Layer::putElement(const SceneElementRef& element) {
    if (!element) return;
    std::lock_guard lock(mergeLock_);
    if (element->type() == ElementType::camera)
        if (const auto buffer = element->buffer())
            cameraPace_.note(buffer.get(), buffer->captureTime(), media::host::nowNanos());
    const auto stored = std::find_if(elements_.begin(), elements_.end(),
                                     [&](const auto& entry) { return entry.first == element->id(); });
    if (stored != elements_.end())
        stored->second = element;
    else
        elements_.emplace_back(element->id(), element);
    measureFrame();
}

void Layer::removeElement(const std::string& id) {
    std::lock_guard lock(mergeLock_);
    if (std::erase_if(elements_, [&](const auto& entry) { return entry.first == id; }) > 0) measureFrame();
}

void Layer::measureFrame() {
    const auto size = Layouter::nextMergeSize(
        elements_, [](const auto& entry) -> const SceneElement& { return *entry.second; }, frameSize_);
    if (size == frameSize_) return;
    frameSize_ = size;
    if (frameSizeListener_) frameSizeListener_(size.first, size.second);
}

std::pair<int, int> Layer::frameSize() const {
    std::lock_guard lock(mergeLock_);
    return frameSize_;
}

void Layer::setFrameSizeListener(std::function<void(int width, int height)> listener) {
    std::lock_guard lock(mergeLock_);
    frameSizeListener_ = std::move(listener);
}

std::vector<SceneElement> Layer::snapshotElements() const {
    std::lock_guard lock(mergeLock_);
    std::vector<SceneElement> copies;
    copies.reserve(elements_.size());
    for (const auto& entry : elements_) copies.push_back(entry.second->copy());
    return copies;
}

int64_t Layer::contentTime(const std::vector<SceneElement>& elements, int64_t due) {
    // Older than this, a source's time says nothing of what is shown now
    // (a still picture, a source that stopped).
    constexpr int64_t kStale = 1'000'000'000;
    int64_t captured = 0;
    const SceneElement* leading = nullptr;
    for (const ElementType lead : {ElementType::camera, ElementType::background}) {
        for (const auto& element : elements)
            if (element.type() == lead)
                if (const auto buffer = element.buffer()) {
                    captured = buffer->captureTime();
                    leading = &element;
                }
        if (captured > 0) break;
    }
    // What the other pictures of the frame are: a frame whose pictures are
    // all those of the frame before shows nothing new.
    std::vector<std::pair<const void*, int64_t>> others;
    for (const auto& element : elements)
        if (&element != leading)
            if (const auto buffer = element.buffer()) others.emplace_back(buffer.get(), buffer->captureTime());
    const bool othersChanged = others != lastOthers_;
    lastOthers_ = std::move(others);
    if (captured <= 0 || captured < due - kStale) captured = due;
    int64_t time = lastContent_;
    if (captured != lastLead_) {
        // A new picture: its own time, unless a frame before already passed it.
        // The source's pace is the shortest of its last few intervals, so that
        // a stall or a picture the composition never saw does not slow it; a
        // source that went back in time (another one leads now) or paused has
        // none yet.
        const int64_t interval = captured - lastLead_;
        if (lastLead_ <= 0 || interval <= 0 || interval > kStale) leadIntervals_ = {};
        else leadIntervals_[leadNext_++ % leadIntervals_.size()] = interval;
        lastLead_ = captured;
        time = std::max(captured, lastContent_);
    } else if (othersChanged) {
        // The same leading picture over new others: a time of its own only
        // where the leading source's next picture, at its pace, comes after
        // it (with a margin for the source's own unevenness).
        constexpr int64_t kMargin = kPeriodNanos / 4;
        const int64_t later = lastContent_ + std::max<int64_t>(due - lastDue_, 1);
        int64_t pace = 0;
        for (int64_t i : leadIntervals_)
            if (i > 0 && (pace == 0 || i < pace)) pace = i;
        if (pace > 0 && later + kMargin <= captured + pace) time = later;
    }
    lastContent_ = time;
    lastDue_ = due;
    return time;
}

void Layer::awaitLateCamera(int64_t due) {
    {
        std::lock_guard lock(mergeLock_);
        const bool camera = std::any_of(elements_.begin(), elements_.end(), [](const auto& entry) {
            return entry.second->type() == ElementType::camera && entry.second->buffer();
        });
        if (!camera) return;
    }
    // A camera whose last picture is two periods old has paused or stopped.
    cameraPace_.awaitDue(composedPictures_, due - 2 * kPeriodNanos, due + kLateCameraGrace);
}

void Layer::onTick() {
    const int64_t due = layoutClock_.tickDue();  // none for a tick called by hand
    if (due > 0) awaitLateCamera(due);
    composeAt(due > 0 ? due : media::host::nowNanos());
}

void Layer::composeAt(int64_t due) {
    std::vector<SceneElement> elements;
    {
        std::lock_guard lock(mergeLock_);
        elements = snapshotElements();
        composedPictures_ = cameraPace_.count();
    }
    if (elements.size() > 1)
        std::stable_sort(elements.begin(), elements.end(),
                         [](const SceneElement& a, const SceneElement& b) { return a.z_deep() < b.z_deep(); });
    const int64_t captured = contentTime(elements, due);
    layouter_.layout(elements);
    auto frame = imageMerge_.merge(elements, layouter_.mergeWidth(), layouter_.mergeHeight());
    if (frame) frame->setCaptureTime(captured);
    std::shared_ptr<MergeDelegate> delegate;
    {
        std::lock_guard lock(delegateMutex_);
        delegate = delegate_.lock();
    }
    if (delegate) delegate->mergeOutputWithBuffer(frame);
}

void Layer::setDelegate(std::weak_ptr<MergeDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

Rect Layer::visioToNormalize(const Rect& rect) const {
    return Layouter::map(rect, layouter_.visioWidth(), layouter_.visioHeight(), Layouter::normalizeWidth,
                         Layouter::normalizeHeight);
}

Rect Layer::normalizeToVisio(const Rect& rect) const {
    return Layouter::map(rect, Layouter::normalizeWidth, Layouter::normalizeHeight, layouter_.visioWidth(),
                         layouter_.visioHeight());
}

}  // namespace velorin
