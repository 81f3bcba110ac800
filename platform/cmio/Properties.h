// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Properties of providers, devices and streams on the extension side: named
// values, requested as a set of names and answered as a properties object that
// starts empty and holds only what was asked for and is supported.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "platform/cmio/FourCC.h"
#include "platform/media/Time.h"

namespace velorin::cmio {

using PropertyName = std::string;
using PropertySet = std::set<PropertyName>;
// A number, a text or a time (frame durations).
using PropertyValue = std::variant<int64_t, double, std::string, media::Time>;

namespace property {
inline const PropertyName providerManufacturer = "provider.manufacturer";
inline const PropertyName deviceTransportType = "device.transportType";
inline const PropertyName deviceModel = "device.model";
inline const PropertyName streamActiveFormatIndex = "stream.activeFormatIndex";
inline const PropertyName streamFrameDuration = "stream.frameDuration";
inline const PropertyName streamSinkBufferQueueSize = "stream.sinkBufferQueueSize";
inline const PropertyName streamSinkBuffersRequiredForStartup = "stream.sinkBuffersRequiredForStartup";
inline const PropertyName streamSinkBufferUnderrunCount = "stream.sinkBufferUnderrunCount";
inline const PropertyName streamSinkEndOfData = "stream.sinkEndOfData";
}  // namespace property

// Transport type of a virtual device.
constexpr int64_t kTransportTypeVirtual = fourCC("virt");

// The name of a custom property: "4cc_" + selector + "_" + scope + "_" + the
// element as four hexadecimal digits, e.g. "4cc_just_glob_0000". Nothing when
// a code is not printable.
std::optional<PropertyName> customPropertyName(const PropertyAddress& address);

class Properties {
public:
    Properties() = default;
    // An empty answer to a request for `requested`.
    explicit Properties(PropertySet requested) : requested_(std::move(requested)) {}

    const PropertySet& requested() const { return requested_; }
    bool isRequested(const PropertyName& name) const { return requested_.count(name) > 0; }

    void set(const PropertyName& name, PropertyValue value) { values_[name] = std::move(value); }
    bool has(const PropertyName& name) const { return values_.count(name) > 0; }
    const PropertyValue* find(const PropertyName& name) const;
    std::optional<int64_t> integer(const PropertyName& name) const;
    std::optional<std::string> text(const PropertyName& name) const;
    const std::map<PropertyName, PropertyValue>& values() const { return values_; }

private:
    PropertySet requested_;
    std::map<PropertyName, PropertyValue> values_;
};

using ProviderProperties = Properties;
using DeviceProperties = Properties;
using StreamProperties = Properties;

}  // namespace velorin::cmio
