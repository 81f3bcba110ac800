// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ComposedOutputs.h"

#include <algorithm>

#include "core/VImageConvert.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// Passes each composed frame to weakly held outputs in place order and, while the away switch is
// on, feeds a still picture to the camera outputs from a background loop. Registration builds a
// new list and swaps the pointer, so send() and the loop walk the list they fetched without
// holding its lock. Turning the switch on or off raises a shared generation, and a loop that finds
// a number other than its own ends. List, switch and picture live in a State that the loop
// co-owns, so it can finish after its owner is gone.
media::PixelBufferRef loadLeavingPicture(const std::string& resource) {
    const auto path = bundle::pathForResource(resource, "png");
    if (!path) {
        log::error("the leaving picture " + resource + ".png is missing");
        return nullptr;
    }
    return VImageConvert::imageToPixelBuffer(imaging::readImageFile(*path));
}

}  // namespace

std::shared_ptr<const ComposedOutputs::List> ComposedOutputs::State::current() {
    std::lock_guard lock(listMutex);
    return list;
}

ComposedOutputs::ComposedOutputs() : ComposedOutputs(Options{}) {}

ComposedOutputs::ComposedOutputs(Options options) : options_(std::move(options)) {}

// The destructor does not wait for the loop: the raised generation ends it, and its own reference
// keeps the state alive until then.
ComposedOutputs::~ComposedOutputs() {
    {
        std::lock_guard lock(state_->leavingMutex);
        ++state_->generation;  // ends a running loop at its next turn
    }
    state_->leavingChanged.notify_all();
}

void ComposedOutputs::add(Place place, std::weak_ptr<MergeDelegate> output) {
    std::lock_guard lock(state_->listMutex);
    auto list = std::make_shared<List>();
    for (const auto& entry : *state_->list)
        if (!entry.output.expired()) list->push_back(entry);
    // After every output of the same or an earlier place.
    const auto at = std::find_if(list->begin(), list->end(), [place](const Entry& e) { return e.place > place; });
    // With plugin, snapshot and recorder listed, an extensionSink goes in before snapshot; another
    // recorder finds no later place and goes to the end.
    list->insert(at, Entry{place, std::move(output)});
    state_->list = std::move(list);
}

void ComposedOutputs::send(const media::PixelBufferRef& frame) {
    // Read once per frame, so a switch thrown midway cannot pause one camera output and not the
    // other.
    const bool away = state_->leave.load();
    const auto list = state_->current();
    const media::PixelBufferRef shown = blank_.frameFor(frame);
    for (const auto& entry : *list) {
        // The snapshot gets the frame as composed, even when null; the other places get what
        // blank_ supplies and are skipped if that is null too.
        const media::PixelBufferRef& given = entry.place == Place::snapshot ? frame : shown;
        if (!given && entry.place != Place::snapshot) continue;
        if (away && pausedWhileAway(entry.place)) continue;
        if (auto output = entry.output.lock()) output->mergeOutputWithBuffer(given);
    }
}

void ComposedOutputs::setLeave(bool on) {
    if (state_->leave.exchange(on) == on) return;
    if (on) return startLeavingLoop();
    {
        std::lock_guard lock(state_->leavingMutex);
        ++state_->generation;
    }
    state_->leavingChanged.notify_all();
}

void ComposedOutputs::startLeavingLoop() {
    uint64_t generation;
    {
        std::lock_guard lock(state_->leavingMutex);
        generation = ++state_->generation;
    }
    state_->leavingChanged.notify_all();  // an older loop ends now
    // The options are copied into the task because the loop may still use them after this object
    // is destroyed.
    dispatch::Queue::global()->async([state = state_, generation, options = options_] {
        leavingLoop(state, generation, options);
    });
}

void ComposedOutputs::leavingLoop(std::shared_ptr<State> state, uint64_t generation, const Options& options) {
    ++state->running;
    media::PixelBufferRef picture;
    {
        std::lock_guard lock(state->leavingMutex);
        picture = state->leavingPicture;
    }
    if (!picture) {
        picture = loadLeavingPicture(options.leavingResource);
        std::lock_guard lock(state->leavingMutex);
        // The file is read outside the lock, so two loops may both load it; the first stored
        // picture is kept for later loops.
        if (picture && !state->leavingPicture) state->leavingPicture = picture;
    }
    // A picture that could not be loaded ends the loop before its first turn, with the hook not
    // called.
    for (bool shown = false; picture; shown = true) {
        {
            std::lock_guard lock(state->leavingMutex);
            if (state->generation != generation || !state->leave.load()) break;
        }
        if (!shown && options.shownWhileAway) options.shownWhileAway(picture);
        // Fetched anew each turn, so an output added while away gets the picture from the next
        // turn on.
        const auto list = state->current();
        for (const auto& entry : *list) {
            if (!pausedWhileAway(entry.place)) continue;
            if (auto output = entry.output.lock()) output->mergeOutputWithBuffer(picture);
        }
        std::unique_lock lock(state->leavingMutex);
        state->leavingChanged.wait_for(lock, options.leavingPeriod, [&] { return state->generation != generation; });
    }
    --state->running;
}

}  // namespace velorin
