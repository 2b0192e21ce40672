/*
 * Turns tip text, a window and a picture into the bytes given to Shell_NotifyIconA, and turns the
 * shell's notifications back into mouse actions. Going out, text passes through TipField,
 * MakeRecord and RecordBytes in that order; coming back, ActionCode recovers a number from a mouse
 * position and ActionName names it. No state is kept between calls.
 */
#include "tray/NotifyIcon.h"

#include <array>
#include <cstring>

#include "rules/Number.h"

namespace tray {

namespace {

// UTF-8 continuation bytes are 10xxxxxx: 0xC3 starts a character, 0xA9 continues one.
bool IsLead(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Bytes of the first `count` characters of `text` (all of it when it has fewer).
std::size_t PrefixBytes(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    ++at;
    while (at < text.size() && !IsLead(text[at])) ++at;
  }
  return at;
}

std::size_t Characters(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += IsLead(c) ? 1 : 0;
  return n;
}

void PutLittleEndian(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::string TipField(std::string_view text) {
  std::string field(text);
  field.push_back('\0');
  // The NUL is added before the cut, so it counts as a character: "Vindaro" gives 7 + 1, then 56
  // spaces. The cut also keeps the subtraction below from wrapping.
  field.resize(PrefixBytes(field, kTipCharacters));
  field.append(kTipCharacters - Characters(field), ' ');
  return field;
}

std::string PlayingTip(std::string_view title, std::string_view artist) {
  constexpr std::size_t kMostBytes = sizeof(NOTIFYICONDATA::szTip) - 1;  // and the NUL
  constexpr std::string_view kCut = "...";
  if (title.empty()) return "Vindaro";
  std::string tip(title);
  if (!artist.empty()) tip += " - " + std::string(artist);
  if (tip.size() <= kMostBytes) return tip;
  // 63 - 3 = 60 bytes stay. tip[60] is the first byte dropped; if it continues a character begun
  // at 59, keep falls to 59.
  std::size_t keep = kMostBytes - kCut.size();
  while (keep > 0 && !IsLead(tip[keep])) --keep;  // never half a character
  tip.resize(keep);
  return tip + std::string(kCut);
}

NOTIFYICONDATA MakeRecord(std::uint32_t hWnd, std::uint32_t hIcon, std::string_view tipField) {
  NOTIFYICONDATA record;
  record.cbSize = sizeof(NOTIFYICONDATA);
  record.hWnd = hWnd;
  record.uID = 1;
  record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  // The shell's notifications thus arrive as mouse moves, which the form already handles.
  record.uCallbackMessage = WM_MOUSEMOVE;
  record.hIcon = hIcon;
  // A character that would not fit whole is left out rather than split.
  std::size_t bytes = 0;
  // Characters may take several bytes, so 64 of them can exceed szTip; an unchanged length means
  // the text has ended.
  for (std::size_t n = 1; n <= kTipCharacters; ++n) {
    const std::size_t next = PrefixBytes(tipField, n);
    if (next > sizeof record.szTip || next == bytes) break;
    bytes = next;
  }
  std::memcpy(record.szTip, tipField.data(), bytes);
  return record;
}

std::array<std::uint8_t, sizeof(NOTIFYICONDATA)> RecordBytes(const NOTIFYICONDATA& record) {
  std::array<std::uint8_t, sizeof(NOTIFYICONDATA)> bytes{};
  std::uint8_t* at = bytes.data();
  // This order must match the struct's offsets: six numbers fill bytes 0 to 23, the tip follows.
  for (std::uint32_t field : {record.cbSize, record.hWnd, record.uID, record.uFlags,
                              record.uCallbackMessage, record.hIcon}) {
    PutLittleEndian(at, field);
    at += 4;
  }
  std::memcpy(at, record.szTip, sizeof record.szTip);
  return bytes;
}

std::int32_t ActionCode(double x, double twipsPerPixel) {
  // Written negated so that NaN is caught too. At 15 twips per pixel, 7710 gives 514, LBUTTONUP.
  if (!(twipsPerPixel > 0)) return 0;
  return rules::ToInteger32(x / twipsPerPixel).value_or(0);
}

std::string ActionName(std::int32_t code) {
  static constexpr std::array<const char*, 10> kNames{
      "MOUSEMOVE", "LBUTTONDOWN",   "LBUTTONUP",   "LBUTTONDBLCLK", "RBUTTONDOWN",
      "RBUTTONUP", "RBUTTONDBLCLK", "MBUTTONDOWN", "MBUTTONUP",     "MBUTTONDBLCLK"};
  if (code >= 512 && code <= 521) return kNames[static_cast<std::size_t>(code - 512)];
  return "OTHER....: " + std::to_string(code);
}

}  // namespace tray
