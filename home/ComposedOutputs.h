// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where each composed frame of the scene goes: one list of outputs in a fixed
// order of places (the plug-in's frame server, the camera extension's sink, a
// pending snapshot, the recorder) and the one `leave` switch. While the user
// is away the camera outputs (plug-in and sink) get the leaving picture twice
// a second instead of the composition; the snapshot and the recorder keep
// getting the composed frames.
//
// Threads: outputs register once, usually at set-up; send() runs on the layer
// clock's thread and walks a read-only copy of the list (made anew by each
// registration): a frame takes the list's pointer under a short lock and
// allocates nothing. `leave` is one atomic, written on the main thread and read by the
// clock and the leaving loop. The loop runs on a global-queue thread for as
// long as `leave` stays true, whatever the outputs say at its start (an output
// switched on while away gets the picture too); each loop carries a
// generation, so a quick off-and-on leaves exactly one loop running. The
// loop reads the leaving picture (once; later loops reuse it) and shows it
// to the `shownWhileAway` hook as it starts, so the preview can show what the
// camera sends.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/composition/MergeDelegate.h"
#include "home/BlankFrame.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class ComposedOutputs {
public:
    // The order of a frame's road.
    enum class Place { plugin, extensionSink, snapshot, recorder };

    struct Options {
        std::chrono::milliseconds leavingPeriod{500};
        std::string leavingResource = "images/leaving";  // a PNG among the resources
        // The leaving picture, on the loop's thread, each time a loop starts.
        std::function<void(const media::PixelBufferRef&)> shownWhileAway;
    };

    ComposedOutputs();
    explicit ComposedOutputs(Options options);
    ~ComposedOutputs();
    ComposedOutputs(const ComposedOutputs&) = delete;
    ComposedOutputs& operator=(const ComposedOutputs&) = delete;

    // The plug-in and the sink show the camera; the others keep it while away.
    static bool pausedWhileAway(Place place) { return place == Place::plugin || place == Place::extensionSink; }

    // Adds `output` at `place`, after the outputs already there. Held weakly:
    // an output that is gone is skipped and dropped from the list.
    void add(Place place, std::weak_ptr<MergeDelegate> output);

    // One composed frame to each output in order. A tick that composed
    // nothing reaches the snapshot as nothing (a pending snapshot ends on
    // it), and the others as black (BlankFrame.h): at the last composed
    // frame's size, before any at the usual size set here.
    void send(const media::PixelBufferRef& frame);
    void setUsualSize(int width, int height) { blank_.setUsualSize(width, height); }

    bool leave() const { return state_->leave.load(); }
    // True starts the leaving picture on the camera outputs; false ends it
    // within a period. A write that changes nothing does nothing.
    void setLeave(bool on);
    // Leaving loops running now (0 or 1 once toggles settle).
    int leavingLoops() const { return state_->running.load(); }

private:
    struct Entry {
        Place place;
        std::weak_ptr<MergeDelegate> output;
    };
    using List = std::vector<Entry>;
    // Shared with the leaving loop, which may outlive this object by a turn.
    struct State {
        std::mutex listMutex;
        std::shared_ptr<const List> list = std::make_shared<List>();
        std::atomic<bool> leave{false};
        std::mutex leavingMutex;
        std::condition_variable leavingChanged;
        uint64_t generation = 0;
        std::atomic<int> running{0};
        media::PixelBufferRef leavingPicture;  // under leavingMutex, once read

        std::shared_ptr<const List> current();
    };

    void startLeavingLoop();
    static void leavingLoop(std::shared_ptr<State> state, uint64_t generation, const Options& options);

    Options options_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    BlankFrame blank_;
};

}  // namespace velorin
