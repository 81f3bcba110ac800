// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A running capture of one display or one window: a strict timer on the
// output queue grabs the pixels at the configured interval into pooled BGRA
// buffers (alpha 255, the cursor drawn in) and hands each one out as a sample
// buffer. At most `queueDepth` frames are out at once; a tick that finds none
// free is skipped.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/FrameGrid.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/media/SampleBuffer.h"
#include "platform/screen/CursorImage.h"
#include "platform/screen/ImageView.h"
#include "platform/screen/ShareableContent.h"
#include "sources/screen/ScaledBands.h"

namespace velorin {

class ExcludedWindows;

namespace screen {
class DisplayGrabber;
class WindowGrabber;
}  // namespace screen

struct StreamConfiguration {
    int width = 0;
    int height = 0;
    media::Time minimumFrameInterval = media::Time::make(1, 25);
    std::size_t queueDepth = 5;
    bool showsCursor = true;
};

// One display (with applications whose windows should be left out) or one window.
struct ContentFilter {
    std::optional<screen::DisplayInfo> display;
    std::vector<screen::ApplicationInfo> excludingApplications;
    std::optional<screen::WindowInfo> window;
};

class ScreenStream : public std::enable_shared_from_this<ScreenStream> {
public:
    using Output = std::function<void(const media::SampleBufferRef&)>;
    using StopHandler = std::function<void(const std::string& error)>;

    // `displayName` empty: $DISPLAY.
    static std::shared_ptr<ScreenStream> create(ContentFilter filter, StreamConfiguration configuration,
                                                std::string displayName = {});
    ~ScreenStream();

    // Frames go to `output` on `queue`; false when the X display cannot be opened.
    bool addStreamOutput(Output output, dispatch::QueueRef queue, std::string* error = nullptr);
    // Told once when the stream stops on its own (the display or window went away).
    void setStopHandler(StopHandler handler);
    void startCapture();
    // Once it returns no frame is handed out and the display is not read any
    // more (a tick that was running has finished).
    void stopCapture();

    const StreamConfiguration& configuration() const { return configuration_; }

private:
    ScreenStream(ContentFilter filter, StreamConfiguration configuration, std::string displayName);
    void tick();
    bool grabInto(media::PixelBuffer& buffer, screen::Rect& area);
    // The display's `area` into `buffer` band by band (see ImageGrabber),
    // scaled on the way when the buffer has another size.
    bool readDisplayInto(media::PixelBuffer& buffer, const screen::Rect& area);
    // The display's pixels with the excluded applications' windows painted
    // over; none when the result went straight into `buffer`.
    std::optional<screen::ImageView> withoutExcludedWindows(const screen::ImageView& image, const screen::Rect& area,
                                                            media::PixelBuffer& buffer);
    void failed(const std::string& error);

    ContentFilter filter_;
    StreamConfiguration configuration_;
    std::string displayName_;
    screen::XConnectionRef connection_;
    std::unique_ptr<screen::DisplayGrabber> displayGrabber_;
    std::unique_ptr<screen::WindowGrabber> windowGrabber_;
    screen::CursorImage cursor_;
    std::shared_ptr<media::PixelBufferPool> pool_;
    ScaledBands scaled_;  // frames of another size
    std::unique_ptr<ExcludedWindows> excluded_;  // made for the first frame of a filter with exclusions
    std::vector<uint8_t> unexcluded_;
    dispatch::QueueRef queue_;
    dispatch::TimerRef timer_;
    dispatch::FrameGrid grid_{std::chrono::milliseconds(40)};  // the timer's
    std::shared_ptr<std::mutex> tickGate_ = std::make_shared<std::mutex>();  // held by a running tick
    std::mutex mutex_;  // output_, stopHandler_, running_
    Output output_;
    StopHandler stopHandler_;
    bool running_ = false;
};

}  // namespace velorin
