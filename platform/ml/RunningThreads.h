// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velorin::ml {

// The threads OpenCV's loops actually run on: its thread count, but no more
// than the processors this thread may use (TBB starts no more workers than
// that, so more bands than processors would take two turns).
long runningThreads();

}  // namespace velorin::ml
