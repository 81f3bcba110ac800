// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes the H.264 a phone sends: libx264 (through libavcodec) encodes
// generated frames into NAL units, each given as its own body behind the
// 4-byte start code 00 00 00 01, in stream order: SPS, PPS and IDR at every
// key frame, P slices between. By default a picture is one slice, there are
// no B frames and x264's SEI units are dropped; the options give the other
// forms phones send: a fixed number of slices a picture or a byte limit per
// slice, an access unit delimiter before each picture, SEI units, a chosen
// profile, B frames (pictures sent out of display order).
//
// Every frame shows eight 75% colour bars over the top three quarters (their
// RGB values in kBars, laid out by barAt) and a pattern moving right by
// 8 pixels a frame in the bottom quarter. The YUV values are the BT.709
// video-range values of the bars (yuvOf), so a decoder's BGRA output can be
// checked; with `lossless` the decoder gets those values back exactly. The
// `ramps` picture instead gives every pixel its own luma and every 2x2 block
// its own chroma (sampleAt), running through all 256 values of each.
// `edgeMarks` (a band thickness, even) paints a band of its own colour along
// each edge of every frame over the rest (kEdgeMarks: top, bottom, left,
// right; the top and bottom bands run the whole width), so that a picture
// cut anywhere shows it.
// With `disc`, a disc of kDisc, a third of the height in radius, covers the
// middle of every picture (it shows whether the shape was kept on the way).
// With stampIndex, the top eighth of each frame of bars carries the frame's
// index instead: 16 blocks side by side, white for a set bit and black for a clear
// one, the most significant first (read back by stampedIndex).
// `darkFrames` makes the first frames black (a phone in a dark room; the
// stamp stays), `darkEveryOther` every other frame after them: cut at a byte
// limit, such a stream has one slice a picture while dark and many after,
// or a slice count that changes from picture to picture. `grain` adds a
// fine grain to the bars that changes every frame, as a camera's sensor
// does, so that every picture costs many bytes. `chroma` 422 or 444 encodes
// those layouts instead of 4:2:0 (each chroma sample that of the pixel at
// its top left). `bitDepth` 10 encodes the same pictures with 10-bit samples
// (each 8-bit value times 4); `interlaced` codes each picture as a frame of
// macroblock pairs that are each coded as a frame pair or a field pair.
// `rgb` codes RGB frames as they are (libx264rgb: High 4:4:4 with the GBR
// matrix), the same picture drawn in RGB (rgbAt). `cropTop` rows at the top
// of each coded frame are cropped away by the SPS: the decoded picture is
// that many rows shorter. `deblock` false turns the deblocking filter off.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFrame;

namespace velorin::testing {

using Unit = std::vector<uint8_t>;

struct Rgb {
    uint8_t r, g, b;
};

struct Yuv {
    uint8_t y, cb, cr;
};

class H264StreamMaker {
public:
    struct Options {
        int width = 1280;
        int height = 720;
        int fps = 30;
        int keyInterval = 30;              // frames from one IDR to the next
        std::string preset = "ultrafast";  // x264 preset
        int threads = 1;                   // >1: frame threads, units come out later
        bool keepSei = false;
        bool stampIndex = false;
        int slices = 1;                    // slices a picture
        int sliceMaxBytes = 0;             // >0: slices cut at this many bytes instead
        bool accessUnitDelimiters = false; // an AUD unit before each picture
        std::string profile{};             // "baseline", "main", "high"; empty: the preset's
        bool lossless = false;             // the decoder gets the YUV values back exactly
        bool ramps = false;                // the ramps picture instead of the bars
        int darkFrames = 0;                // the first frames black
        bool darkEveryOther = false;       // after them, every other frame black
        bool grain = false;                // grain on the bars that changes every frame
        int chroma = 420;                  // chroma layout: 420, 422 or 444
        int bFrames = 0;                   // B frames between two references (a fixed pattern)
        int bitDepth = 8;                  // 8, or 10 (High 10, High 4:2:2, High 4:4:4)
        bool interlaced = false;           // macroblock-adaptive frame/field pictures, top field first
        int edgeMarks = 0;                 // >0: a band this thick along each edge (even)
        bool rgb = false;                  // RGB frames coded as they are (the GBR matrix)
        int cropTop = 0;                   // rows the SPS crops at the top (even; a multiple of 4 interlaced)
        bool deblock = true;               // the deblocking filter on
        bool disc = false;                 // a disc of kDisc in the middle
    };
    static constexpr int kStampBits = 16;

    // The edge bands' colours: top, bottom, left, right; none of the bars'.
    static constexpr std::array<Rgb, 4> kEdgeMarks{{{250, 130, 0}, {250, 80, 170}, {80, 170, 250}, {170, 250, 60}}};
    static constexpr Rgb kDisc{250, 140, 20};
    static constexpr std::array<Rgb, 8> kBars{{{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                               {191, 0, 191}, {191, 0, 0}, {0, 0, 191}, {0, 0, 0}}};

    // Throws std::runtime_error when the encoder cannot be opened.
    explicit H264StreamMaker(Options options);
    ~H264StreamMaker();
    H264StreamMaker(const H264StreamMaker&) = delete;
    H264StreamMaker& operator=(const H264StreamMaker&) = delete;

    // Encodes the next `frames` frames; returns the units the encoder gave out.
    std::vector<Unit> encode(int frames);
    // Drains the encoder (frames still held by frame threads).
    std::vector<Unit> finish();
    // encode(frames) then finish().
    std::vector<Unit> makeStream(int frames);
    // The number of slices of each picture of a stream, in order.
    static std::vector<int> slicesPerPicture(const std::vector<Unit>& units);

    const Options& options() const { return options_; }
    // Index of the bar at column x of a frame `width` wide.
    static std::size_t barAt(int x, int width) { return static_cast<std::size_t>(x) * kBars.size() / width; }
    // The BT.709 video-range samples of a colour, as the bars are encoded.
    static Yuv yuvOf(Rgb colour);
    // The samples of the ramps picture at pixel (x, y) of frame `index`.
    static Yuv sampleAt(int x, int y, int index);
    // The colour at pixel (x, y) of frame `index` of an rgb stream (of the
    // coded frame, the cropped rows included).
    Rgb rgbAt(int x, int y, int index) const;

    // The index stamped into a BGRA picture of any size (a decoded, scaled
    // frame); -1 when a block is neither plainly white nor plainly black.
    static int stampedIndex(const uint8_t* bgra, std::size_t bytesPerRow, int width, int height);

    // The NAL type of a unit (byte 4 AND 0x1F), -1 for a unit under 5 bytes.
    static int nalType(const Unit& unit);
    // The slice_type of a slice unit, 0 to 4 (P, B, I, SP, SI).
    static uint32_t sliceType(const Unit& unit);
    // The display index of each picture given out so far, in stream order
    // (the index of the frame it encodes).
    const std::vector<int>& displayOrder() const { return displayOrder_; }
    // One body holding 00 00 00 01 SPS 00 00 00 01 PPS (from two units).
    static Unit parameterSetBody(const Unit& sps, const Unit& pps);
    // All units one after the other: an Annex-B elementary stream (.h264).
    static std::vector<uint8_t> annexB(const std::vector<Unit>& units);
    // The benchmarks' phone stream: 300 frames of 1080p30 colour bars, a key
    // frame every 60, each picture in `slices` slices, made once per process.
    static const std::vector<Unit>& fullHd30Stream(int slices = 1);

private:
    struct Encoder;
    void drawFrame(int index);
    void drawInto(AVFrame* f, int index);
    void drawDisc(AVFrame* f);
    void drawEdgeMarks(AVFrame* f);
    bool stampBit(int x, int index) const;
    bool dark(int index) const;
    void collect(std::vector<Unit>& out);
    Options options_;
    std::unique_ptr<Encoder> encoder_;
    std::vector<uint8_t> barY_, barCb_, barCr_;  // one row of the bars
    int chromaWidth_ = 0, chromaHeight_ = 0;     // of the chroma planes
    int chromaStepX_ = 2, chromaStepY_ = 2;      // pixels a chroma sample spans
    int next_ = 0;
    std::vector<int> displayOrder_;
};

}  // namespace velorin::testing
