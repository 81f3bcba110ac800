// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sound path of a movie: the AAC encoder, and the PCM that comes in
// buffers of any size, rate and channel count turned into the encoder's
// frames. Each buffer is resampled into a FIFO at its time on the track, and
// every whole encoder frame is handed on as soon as the FIFO holds one.
//
// A buffer's time and the samples before it need not agree: a microphone's
// own clock runs a little fast or slow against the one that stamps its
// buffers. Small differences are eased out by resampling a little faster or
// slower (at most half a percent, over about a second), so the sound keeps
// to its times with no hole and no jump; a difference of more than an
// encoder frame (buffers lost on the way, a cut) is closed at once: silence
// where sound is missing, the overlap dropped where it comes early.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/media/SampleBuffer.h"
#include "platform/media/Time.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace velorin::avfoundation {

struct AudioOutputSettings;

class MovieSoundFramer {
public:
    // Where the encoder's frames go (each valid only during the call).
    using FrameSink = std::function<void(AVFrame* frame)>;
    // Where the framer's complaints go.
    using ErrorSink = std::function<void(const std::string& text)>;

    MovieSoundFramer(FrameSink frames, ErrorSink errors);
    ~MovieSoundFramer();
    MovieSoundFramer(const MovieSoundFramer&) = delete;
    MovieSoundFramer& operator=(const MovieSoundFramer&) = delete;

    // Opens the encoder (`globalHeader` as for the video); false when it
    // cannot, `failure` saying why when the encoder itself refused.
    bool open(const AudioOutputSettings& settings, bool globalHeader, std::string* failure);
    // Makes the FIFO and the frame; false when there are none.
    bool makeFifo();
    AVCodecContext* context() const { return codec_; }

    // Interleaved PCM placed at `time` on the track.
    void push(const media::SampleBufferRef& sound, media::Time time);
    // Hands on the whole frames the FIFO holds; `all` also the rest, padded
    // to a whole frame where the encoder takes no short last one.
    void drain(bool all);
    // Samples put into the FIFO so far, silence included.
    int64_t samples() const { return samples_; }

private:
    bool reserveConverted(int samples);

    FrameSink frames_;
    ErrorSink errors_;
    AVCodecContext* codec_ = nullptr;
    SwrContext* resampler_ = nullptr;
    double resamplerRate_ = 0;
    uint32_t resamplerChannels_ = 0;
    bool resamplerFloat_ = false;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* frame_ = nullptr;
    uint8_t** converted_ = nullptr;
    int convertedCapacity_ = 0;
    int64_t nextPts_ = INT64_MIN;  // of the FIFO's first sample; none before the first buffer
    int64_t samples_ = 0;
    double drift_ = 0;  // how much later than where they fall buffers belong, smoothed, in samples
};

}  // namespace velorin::avfoundation
