// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writes one movie file (QuickTime or MPEG-4) with an H.264 video track and an
// AAC sound track, on FFmpeg.
//
// The caller fills video frames straight in the encoder's 4:2:0 planes
// (makeVideoFrame) and hands them over with their presentation time; PCM
// sound goes in as sample buffers. Encoding and muxing run on the writer's own
// worker thread behind a small queue, so the appending thread only converts
// pixels. A full queue makes the writer "not ready"; the caller drops then.
//
// The file is written in fragments, one from each video key frame to the
// next, each on disk as soon as it is complete: a process that dies mid-way
// leaves a file that plays up to its last whole fragment. A write that fails
// (disk full, file too large, the file removed) fails the writer: status()
// turns `failed` with the cause in error(), appends are refused, and the
// finish cuts the file back to its last whole fragment.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/SampleBuffer.h"
#include "platform/media/Time.h"

namespace velorin::avfoundation {

enum class FileType { quickTimeMovie, mpeg4 };

enum class WriterStatus { unknown, writing, completed, failed };

struct VideoOutputSettings {
    int width = 0;
    int height = 0;
    int64_t averageBitRate = 0;  // bits a second
    int expectedFrameRate = 25;
    int maxKeyFrameInterval = 25;  // frames
    std::string profile = "main";
    std::string preset = "veryfast";  // fast enough for real time
};

struct AudioOutputSettings {
    int sampleRate = 44100;
    int channels = 2;
    int64_t bitRate = 128000;
};

// One picture in the encoder's own memory, 8-bit planar 4:2:0 (BT.601 video
// range, as the file is tagged).
class VideoFrame {
public:
    ~VideoFrame();
    VideoFrame(const VideoFrame&) = delete;
    VideoFrame& operator=(const VideoFrame&) = delete;

    uint8_t* data(int plane) const;
    int stride(int plane) const;
    int width() const;
    int height() const;

private:
    friend class AssetWriter;
    struct Impl;
    explicit VideoFrame(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

class AssetWriter {
public:
    // Creates `path` exclusively (never replaces a file). Nothing on failure;
    // `nameTaken` tells a caller that the name exists already.
    static std::unique_ptr<AssetWriter> create(const std::string& path, FileType type, std::string* error = nullptr,
                                               bool* nameTaken = nullptr);
    ~AssetWriter();  // finishes the file when that has not happened
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    // Before startWriting(); false when the settings cannot be used.
    bool addVideoInput(const VideoOutputSettings& settings);
    bool addAudioInput(const AudioOutputSettings& settings);

    // Opens the encoders, writes the header and starts the worker. Times given
    // to the appends count from zero.
    bool startWriting();
    WriterStatus status() const;
    std::string error() const;
    const std::string& path() const;

    bool isReadyForMoreVideo() const;
    bool isReadyForMoreAudio() const;

    // A frame to fill, or nothing when the writer is not writing or its video
    // queue is full.
    std::unique_ptr<VideoFrame> makeVideoFrame();
    bool appendVideoFrame(std::unique_ptr<VideoFrame> frame, media::Time presentationTime);
    // Interleaved PCM (16-bit signed or 32-bit float, any rate and channel
    // count); converted to the track's format on the worker.
    bool appendAudio(const media::SampleBufferRef& sampleBuffer, media::Time presentationTime);

    // Flushes the encoders, writes the trailer and closes the file; waits for
    // the worker. Runs once; later calls return the first result. After a
    // failed write the file keeps what it held up to its last whole
    // fragment; one that never got that far is removed.
    bool finishWriting();

private:
    AssetWriter();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::avfoundation
