// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a library load lists: everything (recordings, then snapshots), the
// snapshots only or the recordings only.

namespace velorin::ui {

enum class MediaType { all, photo, video };

}  // namespace velorin::ui
