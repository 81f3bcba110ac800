// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/H264FormatDescription.h"

#include <any>
#include <string>
#include <vector>

#include "platform/codec/H264SequenceParameterSet.h"
#include "platform/log/Log.h"

namespace velorin::codec {

namespace {

// Packs one SPS and one PPS into an avcC record carried by a video format description, and reads
// the size and the record back from such descriptions. The sets are checked before the record is
// built, and each refusal returns through fail(), which gives null and sets the status if the
// caller passed one. A set goes in behind a 16-bit big-endian length, so appendSet() relies on its
// caller to keep sets within 65535 bytes.
void appendSet(std::vector<uint8_t>& out, std::span<const uint8_t> set) {
    out.push_back(static_cast<uint8_t>(set.size() >> 8));
    out.push_back(static_cast<uint8_t>(set.size()));
    out.insert(out.end(), set.begin(), set.end());
}

media::FormatDescriptionRef fail(CodecStatus* status) {
    if (status) *status = CodecStatus::invalidFormatDescription;
    return nullptr;
}

}  // namespace

media::FormatDescriptionRef createH264FormatDescription(std::span<const std::span<const uint8_t>> parameterSets,
                                                        int nalUnitHeaderLength, CodecStatus* status) {
    if (parameterSets.size() != 2 || (nalUnitHeaderLength != 1 && nalUnitHeaderLength != 2 && nalUnitHeaderLength != 4))
        return fail(status);
    const auto sps = parameterSets[0];
    const auto pps = parameterSets[1];
    // The SPS needs four bytes because its bytes 1 to 3 are copied into the record below.
    if (sps.size() < 4 || sps.size() > 0xFFFF || pps.size() < 2 || pps.size() > 0xFFFF || (pps[0] & 0x1F) != 8)
        return fail(status);
    const auto info = H264SequenceParameterSet::parse(sps);
    if (!info) return fail(status);
    // The limit applies to the coded size, while the description gets the cropped one.
    if (info->codedWidth > kMaxH264Dimension || info->codedHeight > kMaxH264Dimension) {
        log::error("H.264 stream refused: its SPS declares " + std::to_string(info->codedWidth) + "x" +
                   std::to_string(info->codedHeight) + " pixels, more than " + std::to_string(kMaxH264Dimension) +
                   " on a side");
        return fail(status);
    }

    // avcC: version, profile, compatibility, level, length size, one SPS, one PPS.
    std::vector<uint8_t> avcC{1, sps[1], sps[2], sps[3], static_cast<uint8_t>(0xFC | (nalUnitHeaderLength - 1)), 0xE1};
    // The fifth byte above keeps the length size less one in its low two bits: 4 gives 0xFC | 3 =
    // 0xFF. The low five bits of 0xE1 count one SPS.
    appendSet(avcC, sps);
    avcC.push_back(1);
    appendSet(avcC, pps);

    if (status) *status = CodecStatus::success;
    return media::FormatDescription::video(media::codec::h264, static_cast<int>(info->width),
                                           static_cast<int>(info->height), {{kAvcCExtension, std::move(avcC)}});
}

VideoDimensions videoDimensions(const media::FormatDescriptionRef& format) {
    if (!format) return {};
    return {format->width(), format->height()};
}

bool sameParameterSets(const media::FormatDescriptionRef& a, const media::FormatDescriptionRef& b) {
    const auto record = [](const media::FormatDescriptionRef& format) {
        const std::any extension = format ? format->extension(kAvcCExtension) : std::any{};
        // The pointer form of any_cast gives null instead of throwing, so a missing description or
        // extension becomes an empty record.
        const auto* bytes = std::any_cast<std::vector<uint8_t>>(&extension);
        return bytes ? *bytes : std::vector<uint8_t>{};
    };
    // Whole records are compared, so equal sets with different length sizes do not match.
    return record(a) == record(b);
}

}  // namespace velorin::codec
