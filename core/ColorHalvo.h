// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Colour constructors and the fixed theme palette.

#include <cstdint>
#include <functional>

#include "platform/bundle/Palette.h"

namespace velorin::ColorHalvo {

using Color = bundle::Rgba;

// 0xRRGGBB -> opaque colour.
std::function<Color(std::uint32_t)> hexColor();
// Offers colour makers in two shapes, direct functions and callables returned by a function, and a
// palette of named functions without arguments. The palette comes from one list macro that is
// expanded here into declarations and in the source file into definitions, so a name, its RGB
// value and its opacity are written once. Colours are returned by value, so changing one does not
// alter the palette.
Color colorWithHexValue(std::uint32_t rgb);
// Red, green, blue 0..255 (clamped) and alpha 0..1 (clamped).
std::function<Color(double, double, double, double)> rgbaColor();
// Limits a channel to 0..255 without scaling it: 300 becomes 255 and -5 becomes 0. Division by 255
// is left to the caller.
double checkedNum(double value);
// Draws red, green and blue independently from the 256 byte steps. Alpha is not random: the colour
// is opaque.
Color RandomColor();

// Each entry holds a function name, a 0xRRGGBB value and an opacity from 0 to 1, and X is the
// macro applied to it. A new colour needs just one entry here, as both expansions pick it up.
// Every line but the last must end in a backslash, or the list is cut short.
#define VELORIN_THEME_COLORS(X)                                                                       \
    X(HX_ThemeColor, 0xFFFFFF, 1.0) X(HX_DescriptionColor, 0xA3A7B3, 1.0) X(HX_TipsColor, 0x8A8F9C, 1.0) \
    X(HX_LineColor, 0xEFEFEF, 0.2) X(HX_TipViewColor, 0x2A2C33, 0.95) X(HX_TextBorderColor, 0x4A4E59, 1.0) \
    X(HX_TextTitleColor, 0xFFFFFF, 0.9) X(HX_ChooseDeviceViewBgColor, 0x23252B, 1.0)                   \
    X(HX_WarnTextColor, 0xFF2149, 1.0) X(HX_ConnectGrayTitle, 0x9499A6, 1.0)                           \
    X(HX_CpBorderColor, 0x3A3D46, 1.0) X(HX_CpToolBgColor, 0x1E1F24, 1.0)                              \
    X(HX_MainChooseHoverColor, 0x354C66, 0.7) X(HX_MainChooseBgColor, 0x2F7CF6, 1.0)                   \
    X(HX_ClickableTextColor, 0x2F7CF6, 1.0) X(HX_MenuFadeNormalStart, 0x2B2D35, 1.0)                   \
    X(HX_MenuFadeNormalEnd, 0x1E1F24, 1.0) X(HX_MenuNormalColor, 0x2A2C33, 1.0)                        \
    X(HX_ConnectBgColor, 0x1B1C21, 1.0) X(HX_GradientButtonStart_Normal, 0x3D8BFF, 1.0)                \
    X(HX_GradientButtonEnd_Normal, 0x2A6FE0, 1.0) X(HX_GradientButtonStart_Hover, 0x5A9CFF, 1.0)       \
    X(HX_GradientButtonEnd_Hover, 0x3F7FEA, 1.0) X(HX_GradientButtonStart_Click, 0x2A6FE0, 1.0)        \
    X(HX_GradientButtonEnd_Click, 0x1E58BA, 1.0) X(HX_CancelButtonNormal, 0x3A3D46, 1.0)               \
    X(HX_CancelButtonHover, 0x4A4E59, 1.0) X(HX_CancelButtonClick, 0x2C2F37, 1.0)                      \
    X(HX_LayOutNormal, 0xFFFFFF, 0.3) X(HX_LayOutItemNormal, 0x2A2C33, 1.0)                            \
    X(HX_LayOutItemEnter, 0x354C66, 1.0) X(HX_ToolLineColor, 0xFFFFFF, 0.1)                            \
    X(HX_ToolSizeColor, 0xC4C7D0, 1.0) X(HX_YellowCircleColor, 0xFFBD2E, 1.0)                          \
    X(HX_GreenCircleColor, 0x28C940, 1.0) X(HX_BlueCircleColor, 0x2F7CF6, 1.0)                         \
    X(HX_RedCircleColor, 0xFF5F57, 1.0) X(HX_SettingBGColor1, 0xF2F2F7, 1.0)                           \
    X(HX_SettingBGColor2, 0xE5E5EA, 1.0) X(HX_SettingBGColor3, 0xD1D1D6, 1.0)                          \
    X(HX_SettingBGColor4, 0xC7C7CC, 1.0) X(HX_SettingBGColor5, 0xAEAEB2, 1.0)                          \
    X(HX_SettingBGColor6, 0x8E8E93, 1.0) X(HX_SettingBGColor7, 0x636366, 1.0)                          \
    X(HX_SettingBGColor8, 0x48484A, 1.0) X(HX_SettingBGColor9, 0x3A3A3C, 1.0)                          \
    X(HX_SettingBGColor10, 0x2C2C2E, 1.0) X(HX_SettingBGColor11, 0x1C1C1E, 1.0)                        \
    X(HX_SettingBGColor12, 0x000000, 1.0)

// The value and opacity are ignored here, but the macro must still accept three arguments to fit
// the list.
#define VELORIN_DECLARE_THEME_COLOR(name, rgb, alpha) Color name();
VELORIN_THEME_COLORS(VELORIN_DECLARE_THEME_COLOR)
#undef VELORIN_DECLARE_THEME_COLOR

}  // namespace velorin::ColorHalvo
