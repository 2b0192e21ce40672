// Basic value types the program uses, sized as the original's.
#pragma once

#include <cstdint>

namespace platform {

using Integer = std::int16_t;  // 16-bit signed
using Long = std::int32_t;     // 32-bit signed
using Boolean = std::int16_t;  // true is -1, false is 0

constexpr Boolean True = -1;
constexpr Boolean False = 0;

// A colour as 0x00BBGGRR.
using OleColor = std::uint32_t;

}  // namespace platform
