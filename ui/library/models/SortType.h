// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key the library's list is sorted by.

namespace velorin::ui {

enum class SortType { date, size };

}  // namespace velorin::ui
