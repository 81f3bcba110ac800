// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The 35 looks of the filter panel by file name, in the panel's order:
// "<Name> <n>" names the cube file "<Name> <n>.CUBE" and the preview
// "<Name> <n>.png". The one list of them, for the generator that writes the
// files (LookTable.cpp gives each its settings) and for the panel that lists
// them; a header alone, so the panel links none of the generator's code.
#include <array>
#include <string_view>

namespace velorin::looks {

inline constexpr std::array<std::string_view, 35> kLookFiles{
    "Fusion 88", "Pitaya 15", "Zed 32", "Folger 50", "Vireo 37", "Korben 214", "Reeve 38", "Sprocket 231",
    "Faded 47", "Ava 614", "Hyla 68", "Clayton 33", "Lucky 64", "Cobi 3", "Paladin 1875", "Teigen 28",
    "Pasadena 21", "Contrail 35", "Tweed 71", "Azrael 93", "Cubicle 99", "Neon 770", "Bourbon 64",
    "Clouseau 54", "Arabica 12", "Milo 5", "Zeke 39", "Trent 18", "Remy 24", "McKinnon 75", "Django 25",
    "Byers 11", "Domingo 145", "Lenox 340", "Chemical 168",
};

}  // namespace velorin::looks
