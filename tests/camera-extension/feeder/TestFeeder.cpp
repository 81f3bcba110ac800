// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds the camera "Velorin IO" as the application does: finds the camera by
// name, requires exactly two streams, feeds the second one with 1920x1080
// BGRA frames stamped with the host clock, and prints "error enqueuing" when
// the sink's queue is full.
//
// Arguments: fill byte, frames per burst, pause between bursts in ms,
// presentation-time offset in ms (added to the host time), bursts (0: forever).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/cmio/Hardware.h"
#include "platform/media/PixelBufferPool.h"

using namespace velorin;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    const int fill = argc > 1 ? std::atoi(argv[1]) : 0x80;
    const int burst = argc > 2 ? std::atoi(argv[2]) : 1;
    const int pauseMs = argc > 3 ? std::atoi(argv[3]) : 40;
    const int offsetMs = argc > 4 ? std::atoi(argv[4]) : 0;
    const int bursts = argc > 5 ? std::atoi(argv[5]) : 0;
    setvbuf(stdout, nullptr, _IOLBF, 0);

    auto hw = cmio::Hardware::create();
    const auto device = hw->waitForDevice("Velorin IO", 5000ms);
    if (!device || device->streams.size() != 2) {
        std::printf("no sink\n");
        return 2;
    }
    cmio::SimpleQueueRef queue;
    if (hw->streamCopyBufferQueue(device->streams[1], nullptr, nullptr, queue) != cmio::Status::ok) {
        std::printf("showMessage error starting sink\n");
        return 3;
    }
    if (hw->deviceStartStream(device->id, device->streams[1]) != cmio::Status::ok)
        std::printf("showMessage initSink error startstream\n");
    else
        std::printf("showMessage initSink started\n");

    auto pool = media::PixelBufferPool::create({1920, 1080, media::PixelFormat::BGRA, 0, true});
    const auto format = media::FormatDescription::video(media::fourCC("BGRA"), 1920, 1080);
    for (int round = 0; bursts == 0 || round < bursts; ++round) {
        // The burst's frames are drawn first, then enqueued back to back.
        std::vector<media::SampleBufferRef> frames;
        for (int i = 0; i < burst; ++i) {
            auto buffer = pool->createPixelBuffer();
            if (!buffer) continue;
            std::memset(buffer->baseAddress(), fill, buffer->dataSize());
            const auto pts = media::Time::make(media::host::nowNanos() + int64_t{offsetMs} * 1'000'000,
                                               media::host::timescale);
            frames.push_back(media::SampleBuffer::createForImageBuffer(
                buffer, {media::Time::invalid(), pts, media::Time::invalid()}, format));
        }
        for (auto& sample : frames) {
            if (queue->count() >= queue->capacity()) {
                std::printf("error enqueuing\n");
                continue;
            }
            if (queue->enqueue(std::move(sample)) != cmio::Status::ok) std::printf("error enqueuing\n");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    std::printf("done\n");
    return 0;
}
