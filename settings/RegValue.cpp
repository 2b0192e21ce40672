/*
 * Encodes the new text to suit the registry value's type; no result means the number did not fit,
 * unlike an empty vector, which is data of no bytes.
 */
#include "settings/RegValue.h"

#include "rules/Number.h"

namespace regvalue {

std::optional<std::vector<std::uint8_t>> DataFor(platform::Long type, std::string_view text,
                                                 std::span<const std::uint8_t> old) {
  if (type == platform::REG_SZ) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    return data;
  }
  if (type == platform::REG_DWORD) {
    // Text without a leading number reads as 0 and gives four zero bytes.
    const auto number = rules::ToInteger32(rules::LeadingNumber(text));
    if (!number) return std::nullopt;
    // The unsigned cast keeps the bit pattern: -2 becomes FE FF FF FF.
    const auto bits = static_cast<std::uint32_t>(*number);
    return std::vector<std::uint8_t>{
        static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  }
  return std::vector<std::uint8_t>(old.begin(), old.end());
}

}  // namespace regvalue
