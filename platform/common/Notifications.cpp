#include "platform/Notifications.h"

#include "platform/common/Backend.h"

namespace platform {

void ShowNotification(const std::string& summary, const std::string& body) {
  if (summary.empty()) return;  // a notification says something, or is none
  backend::ShowNotification(summary, body);
}

}  // namespace platform
