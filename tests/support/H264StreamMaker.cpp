// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/H264StreamMaker.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "platform/codec/BitReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace velorin::testing {

// Draws synthetic test pictures and encodes them with x264 through libavcodec into H.264 units,
// each with a four-byte start code, so that a test can predict the decoded pixels. The constructor
// configures and opens the encoder and works out the bar colours per column. encode() then draws
// frames by a running index, sends them and lets collect() split the packets, while finish()
// drains what the encoder still holds and must come last. The static helpers read facts back: the
// index stamped into a decoded picture, NAL and slice types, and slices per picture.
Yuv H264StreamMaker::yuvOf(Rgb c) {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    // BT.709 luma weights, stored in limited range: pure red gives ey = 0.2126, so y = 16 + 46.6,
    // rounded to 63.
    const double ey = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    // The divisors are 2 * (1 - 0.0722) and 2 * (1 - 0.2126), which scale each difference to
    // -0.5..0.5. Pure red has cr = 0.7874 / 1.5748 = 0.5, stored as 128 + 112 = 240.
    const double cb = (b - ey) / 1.8556, cr = (r - ey) / 1.5748;
    auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); };
    return {clamp(16 + 219 * ey), clamp(128 + 224 * cb), clamp(128 + 224 * cr)};
}

// Sums wrap modulo 256: x = 100, y = 10, index = 0 gives 730, stored as 218. Chroma is computed
// from halved coordinates, so the four pixels of a 2x2 block share it.
Yuv H264StreamMaker::sampleAt(int x, int y, int index) {
    const int cx = x / 2, cy = y / 2;
    return {static_cast<uint8_t>(x * 7 + y * 3 + index), static_cast<uint8_t>(cx * 5 + cy + 3 * index),
            static_cast<uint8_t>(cx + cy * 9 + 5 * index)};
}

// Owns the libav objects. The free calls accept pointers still null, so a constructor that throws
// halfway releases just what it had allocated.
struct H264StreamMaker::Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* eightBit = nullptr;  // the picture drawn, for deeper samples
    AVPacket* packet = nullptr;
    ~Encoder() {
        av_packet_free(&packet);
        av_frame_free(&eightBit);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

H264StreamMaker::H264StreamMaker(Options options) : options_(std::move(options)), encoder_(std::make_unique<Encoder>()) {
    // This sets the log level for the whole process, not for this encoder alone.
    av_log_set_level(AV_LOG_WARNING);
    const char* name = options_.rgb ? "libx264rgb" : "libx264";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw std::runtime_error(std::string(name) + " encoder not available");
    AVCodecContext* c = encoder_->context = avcodec_alloc_context3(codec);
    encoder_->frame = av_frame_alloc();
    encoder_->packet = av_packet_alloc();
    if (!c || !encoder_->frame || !encoder_->packet) throw std::runtime_error("encoder allocation failed");
    c->width = options_.width;
    c->height = options_.height;
    // One tick is one frame, which lets drawFrame use the frame index as pts.
    c->time_base = {1, options_.fps};
    c->framerate = {options_.fps, 1};
    chromaStepX_ = options_.chroma == 444 ? 1 : 2;
    chromaStepY_ = options_.chroma == 420 ? 2 : 1;
    // Rounds up so that an odd last column or row still gets a chroma sample: width 5 with step 2
    // gives 3.
    chromaWidth_ = (options_.width + chromaStepX_ - 1) / chromaStepX_;
    chromaHeight_ = (options_.height + chromaStepY_ - 1) / chromaStepY_;
    const AVPixelFormat eightBit = options_.chroma == 444   ? AV_PIX_FMT_YUV444P
                                   : options_.chroma == 422 ? AV_PIX_FMT_YUV422P
                                                            : AV_PIX_FMT_YUV420P;
    const AVPixelFormat tenBit = options_.chroma == 444   ? AV_PIX_FMT_YUV444P10LE
                                 : options_.chroma == 422 ? AV_PIX_FMT_YUV422P10LE
                                                          : AV_PIX_FMT_YUV420P10LE;
    // RGB takes precedence over bitDepth and is coded from packed 8-bit BGR0.
    c->pix_fmt = options_.rgb ? AV_PIX_FMT_BGR0 : options_.bitDepth > 8 ? tenBit : eightBit;
    if (options_.interlaced) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT;
    c->gop_size = options_.keyInterval;
    c->max_b_frames = options_.bFrames;
    c->thread_count = options_.threads;
    c->color_range = options_.rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c->colorspace = options_.rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    av_opt_set(c->priv_data, "preset", options_.preset.c_str(), 0);
    // Without look-ahead x264 can still place B frames in a fixed pattern.
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    // Private options and the x264 parameter string must be set before avcodec_open2, which reads
    // them.
    if (!options_.profile.empty()) av_opt_set(c->priv_data, "profile", options_.profile.c_str(), 0);
    if (options_.accessUnitDelimiters) av_opt_set(c->priv_data, "aud", "1", 0);
    if (options_.lossless) av_opt_set(c->priv_data, "qp", "0", 0);
    // Key frames exactly every keyInterval frames, each a real IDR.
    std::string params = "scenecut=0:open-gop=0:min-keyint=" + std::to_string(options_.keyInterval);
    // The zerolatency tune turns on sliced threads, which would cut pictures into slices by thread
    // count. Frame threads leave slicing to the options below, but delay packets, so some appear
    // in later calls or in finish().
    if (options_.threads > 1) params += ":sliced-threads=0";
    if (options_.bFrames > 0) params += ":b-adapt=0:bframes=" + std::to_string(options_.bFrames);
    if (options_.interlaced) params += ":interlaced=1:tff=1";
    // The order is left, top, right, bottom, so this crops rows from the top alone.
    if (options_.cropTop > 0) params += ":crop-rect=0," + std::to_string(options_.cropTop) + ",0,0";
    if (!options_.deblock) params += ":no-deblock=1";
    // A byte limit per slice takes precedence over a fixed slice count.
    if (options_.sliceMaxBytes > 0)
        params += ":slice-max-size=" + std::to_string(options_.sliceMaxBytes);
    else if (options_.slices > 1)
        params += ":slices=" + std::to_string(options_.slices);
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(c, codec, nullptr) < 0) throw std::runtime_error("libx264 did not open");
    AVFrame* f = encoder_->frame;
    f->width = c->width;
    f->height = c->height;
    f->format = c->pix_fmt;
    if (av_frame_get_buffer(f, 0) < 0) throw std::runtime_error("frame allocation failed");
    if (options_.interlaced) {
        f->interlaced_frame = 1;
        f->top_field_first = 1;
    }
    // Deeper YUV is drawn in 8 bits first and widened afterwards; drawFrame takes a null eightBit
    // to mean that it can draw straight into the encoder's frame.
    if (options_.bitDepth > 8 && !options_.rgb) {
        AVFrame* e = encoder_->eightBit = av_frame_alloc();
        if (!e) throw std::runtime_error("frame allocation failed");
        e->width = c->width;
        e->height = c->height;
        e->format = eightBit;
        if (av_frame_get_buffer(e, 0) < 0) throw std::runtime_error("frame allocation failed");
    }
    // Bars do not change from row to row, so one colour per column is enough and drawInto needs no
    // conversion per pixel.
    for (int x = 0; x < options_.width; ++x) barY_.push_back(yuvOf(kBars[barAt(x, options_.width)]).y);
    for (int x = 0; x < chromaWidth_; ++x) {
        // A chroma column takes the bar under the leftmost luma column it covers.
        const Yuv chroma = yuvOf(kBars[barAt(chromaStepX_ * x, options_.width)]);
        barCb_.push_back(chroma.cb);
        barCr_.push_back(chroma.cr);
    }
}

// Defined here, where Encoder is a complete type, as deleting it through the owning pointer
// requires.
H264StreamMaker::~H264StreamMaker() = default;

void H264StreamMaker::drawFrame(int index) {
    AVFrame* f = encoder_->frame;
    // The encoder may still hold a reference to the previous picture's buffer; drawing into it
    // without this could change a frame not yet coded.
    av_frame_make_writable(f);
    f->pts = index;
    // The RGB path draws through rgbAt alone, so ramps, disc and edge marks have no effect on it.
    if (options_.rgb) {
        for (int y = 0; y < options_.height; ++y) {
            uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
            for (int x = 0; x < options_.width; ++x) {
                const Rgb c = rgbAt(x, y, index);
                row[4 * x] = c.b;
                row[4 * x + 1] = c.g;
                row[4 * x + 2] = c.r;
                row[4 * x + 3] = 0;
            }
        }
        return;
    }
    if (!encoder_->eightBit) {
        drawInto(f, index);
        return;
    }
    // Each 8-bit sample times 4, as 10-bit samples.
    AVFrame* e = encoder_->eightBit;
    drawInto(e, index);
    for (int p = 0; p < 3; ++p) {
        const int rows = p == 0 ? options_.height : chromaHeight_;
        const int columns = p == 0 ? options_.width : chromaWidth_;
        for (int y = 0; y < rows; ++y) {
            const uint8_t* from = e->data[p] + static_cast<std::ptrdiff_t>(y) * e->linesize[p];
            // linesize counts bytes, so the row offset is applied before the cast to 16-bit
            // samples.
            auto* to = reinterpret_cast<uint16_t*>(f->data[p] + static_cast<std::ptrdiff_t>(y) * f->linesize[p]);
            // Limited-range white 235 becomes 940 and black 16 becomes 64, the 10-bit equivalents.
            for (int x = 0; x < columns; ++x) to[x] = static_cast<uint16_t>(from[x] << 2);
        }
    }
}

// Splits the width into kStampBits stripes, highest bit leftmost: x = 0 reads bit kStampBits - 1.
// Higher bits of the index are not shown.
bool H264StreamMaker::stampBit(int x, int index) const {
    return (index >> (kStampBits - 1 - x * kStampBits / options_.width)) & 1;
}

bool H264StreamMaker::dark(int index) const {
    return index < options_.darkFrames || (options_.darkEveryOther && index % 2 == 1);
}

// A grain level from -6 to 9 for pixel (x, y) of frame `index`.
static int grainAt(int x, int y, int index) {
    // Unsigned arithmetic wraps by definition, so the same pixel and index give the same grain on
    // each run.
    const uint32_t hash = (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u) ^
                          (static_cast<uint32_t>(index) * 83492791u);
    // The top four bits give 0..15, hence -6..9 after the subtraction.
    return static_cast<int>((hash * 2654435761u) >> 28) - 6;
}

Rgb H264StreamMaker::rgbAt(int x, int y, int index) const {
    const int h = options_.height;
    // Halving and doubling makes the band height even, so no 4:2:0 chroma row straddles its edge:
    // height 1080 gives 135, then 134. The stamp is tested before dark(), so dark frames can still
    // be identified.
    if (options_.stampIndex && y < h / 8 / 2 * 2) {
        const uint8_t v = stampBit(x, index) ? 235 : 16;
        return {v, v, v};
    }
    if (dark(index)) return {16, 16, 16};
    if (y < h * 3 / 4 / 2 * 2) {
        Rgb c = kBars[barAt(x, options_.width)];
        if (options_.grain) {
            const int d = grainAt(x, y, index);
            // Without the lower clamp, a channel at 0 with d = -6 would wrap to 250.
            const auto add = [d](uint8_t v) { return static_cast<uint8_t>(v + d < 0 ? 0 : v + d); };
            c = {add(c.r), add(c.g), add(c.b)};
        }
        return c;
    }
    // Squares of 32 pixels that move left by 8 pixels per frame: at x = 0, u goes from 0 to 1 at
    // index 4.
    const int u = (x + 8 * index) / 32, v = y / 32;
    const auto level = static_cast<uint8_t>((u + v) % 2 ? 200 : 40 + (x + 8 * index) % 64);
    return {level, static_cast<uint8_t>(255 - level), static_cast<uint8_t>((x + 4 * index) % 256)};
}

// Fills three 8-bit planes. The bands and their order of precedence match rgbAt, so a change to
// the layout belongs in both.
void H264StreamMaker::drawInto(AVFrame* f, int index) {
    const int w = options_.width, h = options_.height;
    const int barRows = h * 3 / 4 / 2 * 2;
    const int stampRows = options_.stampIndex ? h / 8 / 2 * 2 : 0;
    // Ramps replace the whole picture, including stamp, dark frames, disc and edge marks.
    if (options_.ramps) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                f->data[0][static_cast<std::ptrdiff_t>(y) * f->linesize[0] + x] = sampleAt(x, y, index).y;
        for (int y = 0; y < chromaHeight_; ++y)
            for (int x = 0; x < chromaWidth_; ++x) {
                // sampleAt expects luma coordinates, so the chroma position is scaled back up
                // first.
                const Yuv s = sampleAt(chromaStepX_ * x, chromaStepY_ * y, index);
                f->data[1][static_cast<std::ptrdiff_t>(y) * f->linesize[1] + x] = s.cb;
                f->data[2][static_cast<std::ptrdiff_t>(y) * f->linesize[2] + x] = s.cr;
            }
        return;
    }
    const bool isDark = dark(index);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < w; ++x) {
            if (y < stampRows) {
                row[x] = stampBit(x, index) ? 235 : 16;
            } else if (isDark) {
                row[x] = 16;
            } else if (y < barRows) {
                row[x] = barY_[static_cast<std::size_t>(x)];
                // Grain touches luma only here, whereas rgbAt adds it to all three channels.
                if (options_.grain) row[x] = static_cast<uint8_t>(row[x] + grainAt(x, y, index));
            } else {
                const int u = (x + 8 * index) / 32, v = y / 32;
                row[x] = static_cast<uint8_t>((u + v) % 2 ? 200 : 40 + (x + 8 * index) % 64);
            }
        }
    }
    for (int p = 1; p <= 2; ++p) {
        for (int y = 0; y < chromaHeight_; ++y) {
            uint8_t* row = f->data[p] + static_cast<std::ptrdiff_t>(y) * f->linesize[p];
            // The first luma row this chroma row covers decides its band.
            const int lumaRow = y * chromaStepY_;
            for (int x = 0; x < chromaWidth_; ++x) {
                if (lumaRow < stampRows || isDark) {
                    row[x] = 128;
                } else if (lumaRow < barRows) {
                    row[x] = (p == 1 ? barCb_ : barCr_)[static_cast<std::size_t>(x)];
                } else {
                    // A ramp over 112..143. It moves 4 chroma columns per frame, which at half
                    // width equals the 8 luma pixels the squares move.
                    row[x] = static_cast<uint8_t>(128 + ((x + 4 * index) % 32) - 16);
                }
            }
        }
    }
    // The disc goes over the finished bands and the edge marks over the disc, so the marks stay
    // whole where they meet.
    if (options_.disc) drawDisc(f);
    if (options_.edgeMarks > 0) drawEdgeMarks(f);
}

void H264StreamMaker::drawEdgeMarks(AVFrame* f) {
    const int w = options_.width, h = options_.height, t = options_.edgeMarks;
    // Which band a pixel lies in, -1 for none; the top and bottom bands win.
    const auto band = [&](int x, int y) { return y < t ? 0 : y >= h - t ? 1 : x < t ? 2 : x >= w - t ? 3 : -1; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (const int b = band(x, y); b >= 0)
                f->data[0][static_cast<std::ptrdiff_t>(y) * f->linesize[0] + x] = yuvOf(kEdgeMarks[std::size_t(b)]).y;
    // A chroma sample follows its top-left luma pixel: in 4:2:0 with t = 3, chroma row 1 covers
    // luma rows 2 and 3 and still counts as top band.
    for (int y = 0; y < chromaHeight_; ++y)
        for (int x = 0; x < chromaWidth_; ++x)
            if (const int b = band(chromaStepX_ * x, chromaStepY_ * y); b >= 0) {
                const Yuv c = yuvOf(kEdgeMarks[std::size_t(b)]);
                f->data[1][static_cast<std::ptrdiff_t>(y) * f->linesize[1] + x] = c.cb;
                f->data[2][static_cast<std::ptrdiff_t>(y) * f->linesize[2] + x] = c.cr;
            }
}

void H264StreamMaker::drawDisc(AVFrame* f) {
    const Yuv disc = yuvOf(kDisc);
    const int w = options_.width, h = options_.height;
    const long radius = h / 3;
    const auto inside = [&](double x, double y) {
        return (x - w / 2.0) * (x - w / 2.0) + (y - h / 2.0) * (y - h / 2.0) <= double(radius * radius);
    };
    // Distances are measured from pixel centres, hence the added 0.5.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inside(x + 0.5, y + 0.5)) f->data[0][static_cast<std::ptrdiff_t>(y) * f->linesize[0] + x] = disc.y;
    // The centre of a chroma sample in luma units: with step 2, x = 0 lies at 1.0, midway between
    // luma columns 0 and 1.
    for (int y = 0; y < chromaHeight_; ++y)
        for (int x = 0; x < chromaWidth_; ++x)
            if (inside(chromaStepX_ * (x + 0.5), chromaStepY_ * (y + 0.5))) {
                f->data[1][static_cast<std::ptrdiff_t>(y) * f->linesize[1] + x] = disc.cb;
                f->data[2][static_cast<std::ptrdiff_t>(y) * f->linesize[2] + x] = disc.cr;
            }
}

// Reads the stamp back from one row in the middle of its band, row 67 of 0..133 at height 1080. It
// cannot tell whether a stamp was drawn: an all-black picture reads as 0.
int H264StreamMaker::stampedIndex(const uint8_t* bgra, std::size_t bytesPerRow, int width, int height) {
    const uint8_t* row = bgra + static_cast<std::size_t>(height / 16) * bytesPerRow;
    int index = 0;
    for (int bit = 0; bit < kStampBits; ++bit) {
        // Samples the centre of each stripe, farthest from the edges that coding and scaling blur.
        const uint8_t* p = row + 4 * static_cast<std::size_t>((2 * bit + 1) * width / (2 * kStampBits));
        const int light = (p[0] + p[1] + p[2]) / 3;
        // A mid-grey level is neither bit, so the picture is reported as unreadable instead of
        // yielding a wrong index.
        if (light > 64 && light < 192) return -1;
        index = index << 1 | (light >= 192 ? 1 : 0);
    }
    return index;
}

void H264StreamMaker::collect(std::vector<Unit>& out) {
    AVPacket* pkt = encoder_->packet;
    // Stops when the encoder wants more input or is fully drained; one sent frame may yield no
    // packet or several.
    while (avcodec_receive_packet(encoder_->context, pkt) == 0) {
        const uint8_t* d = pkt->data;
        const std::size_t n = static_cast<std::size_t>(pkt->size);
        // Split the Annex-B packet at its start codes.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i + 3 <= n; ++i) {
            if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
                starts.push_back(i + 3);
                // Together with the loop's own increment this steps past the three-byte start
                // code.
                i += 2;
            }
        }
        // Packets arrive in decoding order, so with B frames the recorded pts values are not
        // ascending.
        displayOrder_.push_back(static_cast<int>(pkt->pts));
        for (std::size_t k = 0; k < starts.size(); ++k) {
            // Ends before the next 00 00 01. The trim that follows also drops the extra zero of a
            // four-byte start code, since a NAL unit never ends in a zero byte.
            std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
            while (end > starts[k] && d[end - 1] == 0) --end;
            if (end <= starts[k]) continue;
            const int type = d[starts[k]] & 0x1F;
            if (type == 6 && !options_.keepSei) continue;
            // Normalises start codes to four bytes, so the NAL header is at index 4, where nalType
            // and the slice helpers look for it.
            Unit unit{0, 0, 0, 1};
            unit.insert(unit.end(), d + starts[k], d + end);
            out.push_back(std::move(unit));
        }
        av_packet_unref(pkt);
    }
}

std::vector<Unit> H264StreamMaker::encode(int frames) {
    std::vector<Unit> out;
    for (int i = 0; i < frames; ++i) {
        // next_ carries on across calls, so stamps and timestamps continue through successive
        // encode() calls.
        drawFrame(next_++);
        if (avcodec_send_frame(encoder_->context, encoder_->frame) < 0) throw std::runtime_error("encode failed");
        collect(out);
    }
    return out;
}

std::vector<Unit> H264StreamMaker::finish() {
    std::vector<Unit> out;
    // A null frame starts draining. The encoder accepts no frames afterwards, so a later encode()
    // with frames to send throws.
    avcodec_send_frame(encoder_->context, nullptr);
    collect(out);
    return out;
}

std::vector<Unit> H264StreamMaker::makeStream(int frames) {
    std::vector<Unit> out = encode(frames);
    std::vector<Unit> rest = finish();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Returns one count per picture, in stream order. Slices ahead of the first picture start are
// ignored.
std::vector<int> H264StreamMaker::slicesPerPicture(const std::vector<Unit>& units) {
    std::vector<int> out;
    for (const Unit& u : units) {
        const int type = nalType(u);
        if (type != 1 && type != 5) continue;
        // first_mb_in_slice is an Exp-Golomb code, and 0 is coded as the single bit 1, so a set
        // top bit marks a new picture.
        if (u.size() > 5 && (u[5] & 0x80))  // first_mb_in_slice 0
            out.push_back(1);
        else if (!out.empty())
            ++out.back();
    }
    return out;
}

int H264StreamMaker::nalType(const Unit& unit) { return unit.size() < 5 ? -1 : unit[4] & 0x1F; }

uint32_t H264StreamMaker::sliceType(const Unit& unit) {
    // The first bytes of the slice header, emulation-prevention bytes removed.
    std::vector<uint8_t> header;
    int zeros = 0;
    // Starts after the start code and NAL header. Sixteen bytes suffice for two Exp-Golomb codes
    // of at most 63 bits each.
    for (std::size_t i = 5; i < unit.size() && header.size() < 16; ++i) {
        // After two zeros a 3 is a stuffed byte, not data: 00 00 03 01 is read as 00 00 01.
        if (zeros >= 2 && unit[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        header.push_back(unit[i]);
    }
    codec::BitReader reader(header);
    reader.ue();  // first_mb_in_slice
    return reader.ue() % 5;
}

Unit H264StreamMaker::parameterSetBody(const Unit& sps, const Unit& pps) {
    Unit body(sps);
    body.insert(body.end(), pps.begin(), pps.end());
    return body;
}

const std::vector<Unit>& H264StreamMaker::fullHd30Stream(int slices) {
    static std::mutex mutex;
    static std::map<int, std::vector<Unit>> made;
    // Held while encoding, so concurrent callers wait for one stream instead of each making it.
    // The returned reference stays valid because map entries do not move and none is erased.
    std::lock_guard lock(mutex);
    auto& units = made[slices];
    // If encoding throws, the entry stays empty and the next call tries again.
    if (units.empty()) {
        H264StreamMaker maker({.width = 1920, .height = 1080, .fps = 30, .keyInterval = 60, .preset = "veryfast",
                               .threads = 4, .slices = slices});
        // Ten seconds at 30 fps, with a key frame every 60 frames, so five in all.
        units = maker.makeStream(300);
    }
    return units;
}

// Units carry their own start codes, so plain concatenation gives a valid byte stream;
// ffmpegPictures writes it out as its clip.
std::vector<uint8_t> H264StreamMaker::annexB(const std::vector<Unit>& units) {
    std::vector<uint8_t> out;
    for (const Unit& u : units) out.insert(out.end(), u.begin(), u.end());
    return out;
}

}  // namespace velorin::testing
