// The data the start-at-logon entry receives for a registry value type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Types.h"

namespace regvalue {

// The bytes written for a value of `type` given the new text and `old`, the value's present
// data (empty when there is none):
// - REG_SZ: the text's bytes and one zero byte;
// - REG_DWORD: the text's leading number rounded half to even into a signed 32-bit integer,
//   its four bytes least significant first (a negative number in two's complement); nothing
//   when the number does not fit, and then the value is left as it is;
// - any other type: `old` as it is, so the value keeps its content and its size.
std::optional<std::vector<std::uint8_t>> DataFor(platform::Long type, std::string_view text,
                                                 std::span<const std::uint8_t> old);

}  // namespace regvalue
