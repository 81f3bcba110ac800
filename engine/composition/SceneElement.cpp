// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/SceneElement.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Translates raw type values and guards an element's changeable fields with its own mutex. Getters
// return copies, but two getter calls may fall on either side of a write; copying the element
// reads its fields under one lock and so gives a matching set.
std::optional<ElementType> elementTypeFromRawValue(int64_t raw) {
    switch (raw) {
        case 0: return ElementType::none;
        case 1: return ElementType::camera;
        case 2: return ElementType::background;
        case 4: return ElementType::brand;
        default: return std::nullopt;
    }
}

SceneElement::SceneElement() : id_(GenerateUUID::generateUUID()) {}

void SceneElement::assignFields(const SceneElement& other) {
    id_ = other.id_;
    buffer_ = other.buffer_;
    roi_ = other.roi_;
    zDeep_ = other.zDeep_;
    type_ = other.type_;
}

// Only the source is locked, since no other thread can know the new element yet. The mutex itself
// is not copied.
SceneElement::SceneElement(const SceneElement& other) {
    std::lock_guard lock(other.mutex_);
    assignFields(other);
}

SceneElement& SceneElement::operator=(const SceneElement& other) {
    if (this == &other) return *this;
    // Taking both locks together avoids a deadlock when two threads assign in opposite directions.
    // The self-check above keeps one mutex from being locked twice.
    std::scoped_lock lock(mutex_, other.mutex_);
    assignFields(other);
    return *this;
}

media::PixelBufferRef SceneElement::buffer() const {
    std::lock_guard lock(mutex_);
    return buffer_;
}

void SceneElement::setBuffer(media::PixelBufferRef buffer) {
    // Declared before the lock, so it is destroyed after the unlock: if this was the last
    // reference, the picture is freed without holding up other users of the element.
    media::PixelBufferRef old;
    std::lock_guard lock(mutex_);
    old.swap(buffer_);
    buffer_ = std::move(buffer);
}

std::optional<Rect> SceneElement::roi() const {
    std::lock_guard lock(mutex_);
    return roi_;
}

void SceneElement::setRoi(std::optional<Rect> roi) {
    std::lock_guard lock(mutex_);
    roi_ = roi;
}

int SceneElement::z_deep() const {
    std::lock_guard lock(mutex_);
    return zDeep_;
}

void SceneElement::setZDeep(int depth) {
    std::lock_guard lock(mutex_);
    zDeep_ = depth;
}

ElementType SceneElement::type() const {
    std::lock_guard lock(mutex_);
    return type_;
}

void SceneElement::setType(ElementType type) {
    std::lock_guard lock(mutex_);
    type_ = type;
}

}  // namespace velorin
