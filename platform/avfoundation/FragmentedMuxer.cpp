// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FragmentedMuxer.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/avfoundation/MovieHeader.h"

namespace velorin::avfoundation {

namespace {

constexpr const char* kFragmentFlags = "+frag_keyframe+empty_moov+delay_moov";
constexpr int64_t kFragmentMicroseconds = 250000;
// The muxer writes its header with the first fragment only once every track
// has a packet. A picture that long without sound is put on disk regardless
// (the sound, if any comes, joins later); one whose sound is already under
// way waits up to twice that for the sound's first packet.
constexpr int64_t kSoundWaitMicroseconds = 2 * kFragmentMicroseconds;

}  // namespace

FragmentedMuxer::~FragmentedMuxer() {
    av_packet_free(&heldVideo_);
    avformat_free_context(format_);
}

bool FragmentedMuxer::create(FileType type, AVIOContext* io, std::string* error) {
    const bool quickTime = type == FileType::quickTimeMovie;
    if (avformat_alloc_output_context2(&format_, nullptr, quickTime ? "mov" : "mp4", nullptr) < 0 || !format_) {
        if (error) *error = std::string("no muxer ") + (quickTime ? "mov" : "mp4");
        return false;
    }
    format_->pb = io;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
}

bool FragmentedMuxer::wantsGlobalHeader() const { return format_->oformat->flags & AVFMT_GLOBALHEADER; }

AVStream* FragmentedMuxer::addStream(const AVCodecContext* codec, Track track) {
    AVStream* stream = avformat_new_stream(format_, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, codec) < 0) return nullptr;
    stream->time_base = codec->time_base;
    if (track == video) {
        stream->avg_frame_rate = codec->framerate;
        videoStream_ = stream;
    } else {
        soundStream_ = stream;
    }
    return stream;
}

int FragmentedMuxer::writeHeader(FileType type, bool withSound) {
    // The room for the sound's gapless note, filled in before the file is named.
    if (withSound)
        av_dict_set(&format_->metadata, "keywords", MovieHeader::reservedText(type == FileType::quickTimeMovie).c_str(),
                    0);
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", kFragmentFlags, 0);
    av_dict_set_int(&options, "frag_duration", kFragmentMicroseconds, 0);
    const int ret = avformat_write_header(format_, &options);
    av_dict_free(&options);
    return ret;
}

FragmentedMuxer::Track FragmentedMuxer::trackOf(int streamIndex) const {
    return format_->streams[streamIndex] == videoStream_ ? video : sound;
}

FragmentedMuxer::Written FragmentedMuxer::mux(AVPacket* packet) {
    if (!packet || trackOf(packet->stream_index) != video) return write(packet);
    // A picture shows until the next one: its packet waits for the next's
    // time to last until then. A fragment that ends with it (where a sound
    // packet ended the fragment, say) then ends where the next picture
    // begins, and no gap between two pictures is lost at a fragment's border
    // (the muxer starts a fragment where the one before ended).
    if (!heldVideo_ && !(heldVideo_ = av_packet_alloc())) {
        av_packet_unref(packet);
        return Written{AVERROR(ENOMEM), false};
    }
    if (!holding_) {
        av_packet_move_ref(heldVideo_, packet);
        holding_ = true;
        return Written{};
    }
    if (packet->dts > heldVideo_->dts) heldVideo_->duration = packet->dts - heldVideo_->dts;
    const Written written = write(heldVideo_);
    av_packet_move_ref(heldVideo_, packet);
    return written;
}

FragmentedMuxer::Written FragmentedMuxer::write(AVPacket* packet) {
    const Span before[2] = {given_[0], given_[1]};
    if (packet) {
        Span& span = given_[trackOf(packet->stream_index)];
        if (span.first == INT64_MIN) span.first = packet->dts;
        span.end = std::max(span.end == INT64_MIN ? packet->dts : span.end, packet->dts + packet->duration);
    }
    const int ret = av_write_frame(format_, packet);
    if (packet) av_packet_unref(packet);
    if (ret < 0) return Written{ret, false};
    return commit(packet ? before : given_);
}

FragmentedMuxer::Written FragmentedMuxer::writeTrailer() {
    if (holding_) {
        // The last picture, for the time it was given.
        holding_ = false;
        const Written last = write(heldVideo_);
        if (!last.ok()) return last;
    }
    const int ret = av_write_trailer(format_);
    if (ret < 0) return Written{ret, false};
    return commit(given_);
}

FragmentedMuxer::Written FragmentedMuxer::commit(const Span (&before)[2]) {
    AVIOContext* pb = format_->pb;
    avio_flush(pb);
    if (pb->error < 0) return Written{pb->error, false};
    const int64_t end = avio_tell(pb);
    if (end == wholeEnd_) return Written{};
    wholeEnd_ = end;
    std::copy(std::begin(before), std::end(before), std::begin(onDisk_));
    return Written{0, true};
}

bool FragmentedMuxer::soundOverdue(bool soundCame) const {
    if (!soundStream_ || given_[sound].first != INT64_MIN) return false;
    const int64_t shown = av_rescale_q(given_[video].length(), videoStream_->time_base, AVRational{1, 1000000});
    return shown >= (soundCame ? kSoundWaitMicroseconds : kFragmentMicroseconds);
}

void FragmentedMuxer::release() {
    if (format_) format_->pb = nullptr;
}

}  // namespace velorin::avfoundation
