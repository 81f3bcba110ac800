// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Properties.h"

#include <cstdio>

namespace velorin::cmio {

// Turns property addresses into custom property names and reads answered values by name, where a
// missing name and a value of another type both come back as nothing.
std::optional<PropertyName> customPropertyName(const PropertyAddress& address) {
    const auto selectorText = fourCharText(address.selector);
    const auto scopeText = fourCharText(address.scope);
    if (!selectorText || !scopeText) return std::nullopt;
    char element[16];
    // The width is a minimum: element 1 gives 0001, while 0x12345 keeps all five digits.
    std::snprintf(element, sizeof element, "%04x", address.element);
    return "4cc_" + *selectorText + "_" + *scopeText + "_" + element;
}

const PropertyValue* Properties::find(const PropertyName& name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

std::optional<int64_t> Properties::integer(const PropertyName& name) const {
    const auto* value = find(name);
    // Nothing is converted, so a double 3.0 is not an integer here.
    if (value && std::holds_alternative<int64_t>(*value)) return std::get<int64_t>(*value);
    return std::nullopt;
}

std::optional<std::string> Properties::text(const PropertyName& name) const {
    const auto* value = find(name);
    if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
    return std::nullopt;
}

}  // namespace velorin::cmio
