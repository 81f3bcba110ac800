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
// The file is written in fragments of at most a quarter of a second, each on
// disk as soon as it is complete, and gets its name only once its first
// fragment with a picture is on disk: a process that dies mid-way leaves
// nothing, or a file that plays up to its last whole fragment. Packets go to
// the file as the encoders give them, neither track waiting for the other,
// and the encoder holds few pictures back. A clean finish writes the real
// durations into the header in place; the sound's encoder delay is marked
// both by the header's edit and by a gapless-playback note, so readers start
// the sound at zero. A write that fails (disk full, file too large, the file
// removed) fails the writer: status() turns `failed` with the cause in
// error() and reason(), appends are refused, and the finish cuts the file
// back to its last whole fragment (or leaves none when it never held one).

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
    // A writer of a new file for `path`; when that name is taken, the first
    // free "stem-N.ext" (an existing file is never replaced). Nothing on
    // failure, with the cause in `error`.
    static std::unique_ptr<AssetWriter> create(const std::string& path, FileType type, std::string* error = nullptr);
    // A writer for `path` whose file is made later (makeFile): it writes as
    // one made by create() does, into memory meanwhile (FileOutput's
    // kHeldLimit at most: past that it fails, "its disk has not made the
    // file in time").
    static std::unique_ptr<AssetWriter> createHeld(const std::string& path, FileType type,
                                                   std::string* error = nullptr);
    // Makes the file of a writer made by createHeld(), as create() would (on
    // a slow disk this is what takes long: call it off the threads that feed
    // the writer), and writes what is held into it; the writer is named once
    // it is made. False, and the writer fails, when it cannot be made or
    // written, with the cause in `error` and reason(); false too when the
    // writer was finished meanwhile.
    bool makeFile(std::string* error = nullptr);
    ~AssetWriter();  // finishes the file when that has not happened
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    // Before startWriting(); false when the settings cannot be used. A
    // second video input replaces the first.
    bool addVideoInput(const VideoOutputSettings& settings);
    bool addAudioInput(const AudioOutputSettings& settings);

    // Opens the encoders, writes the header and starts the worker. Times given
    // to the appends count from zero.
    bool startWriting();
    WriterStatus status() const;
    // What went wrong, for the log (with the file's path).
    std::string error() const;
    // The same for people: the system's own words ("No space left on
    // device"); empty while nothing went wrong.
    std::string reason() const;
    // The file's name (final once the file holds a picture).
    std::string path() const;
    // Whether there is a file under path(): one that holds a picture.
    bool hasFile() const;

    bool isReadyForMoreVideo() const;
    bool isReadyForMoreAudio() const;

    // A frame to fill, or nothing when the writer is not writing or its video
    // queue is full.
    std::unique_ptr<VideoFrame> makeVideoFrame();
    bool appendVideoFrame(std::unique_ptr<VideoFrame> frame, media::Time presentationTime);
    // Interleaved PCM (16-bit signed or 32-bit float, any rate and channel
    // count); converted to the track's format on the worker.
    bool appendAudio(const media::SampleBufferRef& sampleBuffer, media::Time presentationTime);

    // Flushes the encoders, writes the trailer and the durations and closes
    // the file; waits for the worker. Runs once; later calls return the first
    // result. After a failed write the file keeps what it held up to its last
    // whole fragment; one that never got that far is never named.
    bool finishWriting();

private:
    AssetWriter();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::avfoundation
