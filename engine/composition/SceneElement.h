// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One layer of the composed picture: a BGRA buffer, the region it covers and
// its depth. Writers may change a stored element from any thread; every field
// is read and written under the element's own lock, and copy() gives the
// tick a private record that shares the pixels.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/composition/Rect.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

enum class ElementType : int64_t { none = 0, camera = 1, background = 2, brand = 4 };

// The type of a raw value, nothing for a value outside the table.
std::optional<ElementType> elementTypeFromRawValue(int64_t raw);

class SceneElement;
using SceneElementRef = std::shared_ptr<SceneElement>;

class SceneElement {
public:
    SceneElement();  // a new UUID as id, depth -1, type none
    SceneElement(const SceneElement& other);
    SceneElement& operator=(const SceneElement& other);

    // A new element with the same id, type, depth, region and buffer reference.
    SceneElement copy() const { return *this; }

    const std::string& id() const { return id_; }
    media::PixelBufferRef buffer() const;
    void setBuffer(media::PixelBufferRef buffer);
    std::optional<Rect> roi() const;
    void setRoi(std::optional<Rect> roi);
    int z_deep() const;
    void setZDeep(int depth);
    ElementType type() const;
    void setType(ElementType type);

private:
    void assignFields(const SceneElement& other);  // caller holds both locks

    std::string id_;
    mutable std::mutex mutex_;
    media::PixelBufferRef buffer_;
    std::optional<Rect> roi_;
    int zDeep_ = -1;
    ElementType type_ = ElementType::none;
};

}  // namespace velorin
