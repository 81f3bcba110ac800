// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tool panels beside the left navigation.

namespace velorin {

enum class NavType { adjust, background, brand, effect, filter, vr, ar };

}  // namespace velorin
