// Colours as the layouts and the controls give them: 0x00BBGGRR, or a
// system colour (high bit set) that takes the screen's palette.
#pragma once

#include <cstdint>

using TColor = std::uint32_t;
constexpr TColor clNavy = 0x800000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clWindowText = 0x80000008;
constexpr TColor clHighlightText = 0x8000000E;
constexpr TColor clBtnFace = 0x8000000F;
