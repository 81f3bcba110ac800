// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Published properties of the home screen's models: a getter, a setter that
// stores the value and always emits `<name>Changed` (every assignment counts,
// also one that keeps the value), and the member. The Q_PROPERTY line and the
// signal are written out in the class itself so moc sees them.
//
// Published values belong to the main thread; a write from another thread is
// a fault of the caller and is logged (engine threads hop to the main queue).
#include <string_view>
#include <utility>

namespace velorin::home {
// Logs a write of a published property off the main thread.
void checkMainThread(std::string_view property);
}  // namespace velorin::home

#define VELORIN_PUBLISHED(Type, name, setter)          \
public:                                                \
    const Type& name() const { return name##_; }       \
    void setter(Type value) {                          \
        ::velorin::home::checkMainThread(#name);       \
        name##_ = std::move(value);                    \
        Q_EMIT name##Changed();                        \
    }                                                  \
                                                       \
private:                                               \
    Type name##_
