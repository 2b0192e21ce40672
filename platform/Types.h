// Plain value types the program uses, sized as the original's. No system calls here: pure
// rules include this header alone.
#pragma once

#include <cstdint>

namespace platform {

using Integer = std::int16_t;  // 16-bit signed
using Long = std::int32_t;     // 32-bit signed

// A 16-bit boolean: true is -1, false is 0. Only its edges (files, records, the registry)
// see the number; inside the program it is a truth value that cannot be mixed up with a
// check box's 0/1/2 or any other integer.
class Boolean {
 public:
  constexpr Boolean() = default;
  constexpr explicit Boolean(bool value) : value_(value ? -1 : 0) {}
  // Any non-zero number is true, as when such a value is read back.
  static constexpr Boolean FromInteger(Integer value) { return Boolean(value != 0); }

  constexpr explicit operator bool() const { return value_ != 0; }
  constexpr Integer AsInteger() const { return value_; }  // -1 or 0
  constexpr Boolean operator!() const { return Boolean(value_ == 0); }
  friend constexpr bool operator==(Boolean, Boolean) = default;

 private:
  Integer value_ = 0;
};

inline constexpr Boolean True{true};
inline constexpr Boolean False{false};

// Registry value types, numbered as the registry numbers them.
constexpr Long REG_SZ = 1;     // text and one zero byte
constexpr Long REG_DWORD = 4;  // a 32-bit number, least significant byte first

// A colour as 0x00BBGGRR, or one of the desktop's own colours below (the top bit set), which
// follow its theme.
using OleColor = std::uint32_t;
constexpr OleColor vbWindowBackground = 0x80000005;  // a text field's background
constexpr OleColor vbWindowText = 0x80000008;        // a text field's text
constexpr OleColor vbButtonFace = 0x8000000F;        // a window's and a button's face
constexpr OleColor vbButtonText = 0x80000012;        // text on that face
constexpr bool IsSystemColour(OleColor c) {
  return (c & 0x80000000u) != 0;
}

// A screen position in pixels.
struct POINTAPI {
  Long x = 0;
  Long y = 0;
  friend constexpr bool operator==(const POINTAPI&, const POINTAPI&) = default;
};

}  // namespace platform
