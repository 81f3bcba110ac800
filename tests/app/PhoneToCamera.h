// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The road from a paced phone (PacedPhone.h) to a program that reads
// "Velorin IO" through the Camera Plug-in, as a call program does: each
// camera frame's stamp is read as it comes, and each of the phone's pictures
// is matched with the first frame that shows it. The figures of a stretch of
// time: the delay of each picture shown (from when the phone took it to its
// first frame at the reader), the pictures shown a second, the phone's sends
// a second, and how the delay moves over the stretch (the slope of a line
// fitted through the delays, in ms a second: 0 for a delay that does not grow).
// Include it before AppEndToEnd.h (which removes Xlib's macros at its end).

#include <algorithm>
#include <chrono>
#include <mutex>
#include <map>
#include <utility>
#include <vector>

#include "tests/app/PacedPhone.h"
#include "tests/app/PluginFrameWatcher.h"
#include "tests/support/H264StreamMaker.h"

namespace velorin::testing {

class PhoneToCamera {
public:
    using Clock = PacedPhone::Clock;

    explicit PhoneToCamera(const PacedPhone& phone)
        : phone_(phone), camera_([this](const QImage& frame) { return note(frame); }) {}

    // Starts reading the camera (which switches the application's plug-in
    // output on); false when the reader would not start.
    bool open() { return camera_.open(); }
    const PluginFrameWatcher& camera() const { return camera_; }

    struct Figures {
        std::vector<std::pair<double, double>> delays;  // (seconds into the stretch the picture was taken, delay ms)
        double shownPerSecond = 0;  // the phone's pictures first shown at the camera a second
        double sendsPerSecond = 0;  // the phone's sends done a second
        double medianMs = 0, p99Ms = 0, maxMs = 0;
        double slopeMsPerSecond = 0;
    };
    // The figures of the phone's pictures taken within [from, to) (a picture
    // taken late in it may still be on its way: wait a little before asking).
    Figures figures(Clock::time_point from, Clock::time_point to) const {
        Figures f;
        const double span = std::chrono::duration<double>(to - from).count();
        {
            std::lock_guard lock(mutex_);
            for (const auto& [number, shown] : firstShown_)
                if (shown.first >= from && shown.first < to)
                    f.delays.emplace_back(std::chrono::duration<double>(shown.first - from).count(),
                                          std::chrono::duration<double, std::milli>(shown.second - shown.first).count());
        }
        std::sort(f.delays.begin(), f.delays.end());
        f.shownPerSecond = span > 0 ? double(f.delays.size()) / span : 0;
        f.sendsPerSecond = span > 0 ? double(phone_.sendsDoneBetween(from, to)) / span : 0;
        if (f.delays.empty()) return f;
        std::vector<double> ms;
        for (const auto& d : f.delays) ms.push_back(d.second);
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double p) { return ms[std::min(ms.size() - 1, std::size_t(p * double(ms.size())))]; };
        f.medianMs = at(0.5);
        f.p99Ms = at(0.99);
        f.maxMs = ms.back();
        // Least squares: delay = a + slope * t.
        double st = 0, sd = 0, stt = 0, std_ = 0;
        const double n = double(f.delays.size());
        for (const auto& [t, d] : f.delays) st += t, sd += d, stt += t * t, std_ += t * d;
        const double denominator = n * stt - st * st;
        f.slopeMsPerSecond = denominator > 0 ? (n * std_ - st * sd) / denominator : 0;
        return f;
    }

private:
    bool note(const QImage& frame) {
        const auto at = Clock::now();
        const int stamp = H264StreamMaker::stampedIndex(frame.constBits(), std::size_t(frame.bytesPerLine()),
                                                        frame.width(), frame.height());
        if (stamp < 0 || stamp >= phone_.loopLength()) return false;
        std::lock_guard lock(mutex_);
        const auto send = phone_.sendShowing(stamp, at, lastShown_);
        if (!send) return false;
        lastShown_ = send->number;
        firstShown_.emplace(send->number, std::make_pair(send->due, at));
        return true;
    }

    const PacedPhone& phone_;
    mutable std::mutex mutex_;
    // By send number: when its picture was taken, when a frame first showed it.
    std::map<int, std::pair<Clock::time_point, Clock::time_point>> firstShown_;
    int lastShown_ = 0;  // the number of the send shown last
    PluginFrameWatcher camera_;
};

}  // namespace velorin::testing
