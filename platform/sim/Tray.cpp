// Notification-area icons of the sim desktop: the icons shown, and every record handed over.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

bool ShowTrayIcon(const TrayIcon& icon) {
  auto& tray = sim::Desktop().tray;
  if (!tray.available) return false;
  tray.shown[{icon.owner, icon.id}] = icon;
  return true;
}

void RemoveTrayIcon(HWND owner, UINT id) {
  sim::Desktop().tray.shown.erase({owner, id});
}

void RecordNotifyIcon(UINT message, std::span<const std::uint8_t> record) {
  sim::Desktop().calls.push_back("Shell_NotifyIconA " + std::to_string(message));
  sim::Desktop().tray.records.push_back({message, {record.begin(), record.end()}});
}

}  // namespace platform::backend
