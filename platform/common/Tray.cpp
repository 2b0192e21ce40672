// What Shell_NotifyIconA means: the record read, the icon kept per window and number, and the
// user's actions on it delivered to the window as its callback message says.
#include <cstring>
#include <map>
#include <utility>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "platform/Win32.h"
#include "platform/common/Backend.h"
#include "platform/common/Handles.h"

namespace platform {

namespace {

constexpr std::size_t kRecordSize = 88;
constexpr std::size_t kTipOffset = 24;
constexpr std::size_t kTipSize = 64;

std::uint32_t ReadNumber(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

struct Icon {
  backend::TrayIcon shown;
  UINT callback = 0;  // 0: the window is not told of actions
};
using Key = std::pair<HWND, UINT>;
std::map<Key, Icon>& Icons() {
  static std::map<Key, Icon> icons;
  return icons;
}

// Takes what the flags say counts from the record into `icon`.
void Apply(Icon& icon, UINT flags, UINT callback, std::int32_t hIcon, const std::uint8_t* tip) {
  if (flags & NIF_MESSAGE) icon.callback = callback;
  if (flags & NIF_ICON) icon.shown.picture = backend::PictureOf(hIcon);
  if (flags & NIF_TIP) {
    const void* nul = std::memchr(tip, 0, kTipSize);
    const std::size_t length =
        nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - tip)
                       : kTipSize;
    icon.shown.tip.assign(reinterpret_cast<const char*>(tip), length);
  }
}

}  // namespace

Long Shell_NotifyIconA(UINT message, const void* record) {
  if (record == nullptr) {
    backend::RecordNotifyIcon(message, {});
    return 0;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(record);
  if (ReadNumber(bytes) != kRecordSize) {
    backend::RecordNotifyIcon(message, {bytes, 4});
    return 0;
  }
  backend::RecordNotifyIcon(message, {bytes, kRecordSize});
  const HWND hWnd = static_cast<std::int32_t>(ReadNumber(bytes + 4));
  const UINT id = ReadNumber(bytes + 8);
  const UINT flags = ReadNumber(bytes + 12);
  const UINT callback = ReadNumber(bytes + 16);
  const auto hIcon = static_cast<std::int32_t>(ReadNumber(bytes + 20));
  if (backend::FormOf(hWnd) == nullptr) return 0;

  auto& icons = Icons();
  const Key key{hWnd, id};
  const auto found = icons.find(key);
  switch (message) {
    case NIM_ADD: {
      if (found != icons.end()) return 0;
      Icon icon;
      icon.shown.owner = hWnd;
      icon.shown.id = id;
      Apply(icon, flags, callback, hIcon, bytes + kTipOffset);
      const Icon& added = icons.emplace(key, std::move(icon)).first->second;
      return backend::ShowTrayIcon(added.shown) ? 1 : 0;
    }
    case NIM_MODIFY:
      if (found == icons.end()) return 0;
      Apply(found->second, flags, callback, hIcon, bytes + kTipOffset);
      return backend::ShowTrayIcon(found->second.shown) ? 1 : 0;
    case NIM_DELETE:
      if (found == icons.end()) return 0;
      icons.erase(found);
      backend::RemoveTrayIcon(hWnd, id);
      return 1;
    default:
      return 0;
  }
}

namespace backend {

void TrayIconAction(HWND owner, UINT id, UINT code) {
  const auto& icons = Icons();
  const auto found = icons.find({owner, id});
  if (found == icons.end()) return;
  Form* form = FormOf(owner);
  if (form == nullptr || !form->Loaded()) return;
  // The action's number stands where a mouse move carries its x position, in the window's
  // twips.
  if (found->second.callback == WM_MOUSEMOVE)
    Raise(form->MouseMove, Integer{0}, Integer{0},
          static_cast<float>(code * Screen::TwipsPerPixelX()), 0.0f);
}

}  // namespace backend

namespace common {

void ForgetTrayIcons() {
  Icons().clear();
}

}  // namespace common
}  // namespace platform
