// The tray icon's rules: the tip field, the record handed to the shell, and the mouse action
// a notification stands for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tray {

// The tip field holds this many characters.
constexpr std::size_t kTipCharacters = 64;

// The field for `text`: the text and one NUL, left-aligned, filled up with spaces; cut after
// 64 characters (a text of 64 or more keeps no NUL). Characters are whole UTF-8 sequences.
std::string TipField(std::string_view text);

// The tip while a song plays: "TITLE - ARTIST" (the title alone without an artist), so that
// it fits the record's field whole with its NUL: at most 63 bytes, a longer one cut at a
// character boundary and ended with "...". "Vindaro" while nothing plays (an empty title).
std::string PlayingTip(std::string_view title, std::string_view artist);

// The icon record in its first, 88-byte form, as the shell reads it.
struct NOTIFYICONDATA {
  std::uint32_t cbSize = 0;
  std::uint32_t hWnd = 0;
  std::uint32_t uID = 0;
  std::uint32_t uFlags = 0;
  std::uint32_t uCallbackMessage = 0;
  std::uint32_t hIcon = 0;
  char szTip[64] = {};
};
static_assert(sizeof(NOTIFYICONDATA) == 88);
static_assert(offsetof(NOTIFYICONDATA, hWnd) == 4);
static_assert(offsetof(NOTIFYICONDATA, uID) == 8);
static_assert(offsetof(NOTIFYICONDATA, uFlags) == 12);
static_assert(offsetof(NOTIFYICONDATA, uCallbackMessage) == 16);
static_assert(offsetof(NOTIFYICONDATA, hIcon) == 20);
static_assert(offsetof(NOTIFYICONDATA, szTip) == 24);

constexpr std::uint32_t NIF_MESSAGE = 1;
constexpr std::uint32_t NIF_ICON = 2;
constexpr std::uint32_t NIF_TIP = 4;
constexpr std::uint32_t WM_MOUSEMOVE = 0x200;

// The record the program hands over for its window `hWnd` and picture `hIcon`: size 88,
// identifier 1, message, icon and tip (flags 7), callback WM_MOUSEMOVE, and the tip field as
// single bytes, cut at the last whole character that fits and the rest zero.
NOTIFYICONDATA MakeRecord(std::uint32_t hWnd, std::uint32_t hIcon, std::string_view tipField);

// The record's 88 bytes, numbers least significant byte first.
std::array<std::uint8_t, sizeof(NOTIFYICONDATA)> RecordBytes(const NOTIFYICONDATA& record);

// The action code a notification carries in the x position of a mouse move: `x` in twips,
// divided by the twips per pixel and rounded half to even. Positions beyond 32 bits (or no
// number at all) give 0, which names no action.
std::int32_t ActionCode(double x, double twipsPerPixel);

// The name of an action code: "MOUSEMOVE" for 512 … "MBUTTONDBLCLK" for 521, and
// "OTHER....: " followed by the code for any other.
std::string ActionName(std::int32_t code);

}  // namespace tray
