// The sim desktop's notifications: kept in order for the test to read.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

void ShowNotification(const std::string& summary, const std::string& body) {
  sim::Desktop().notifications.emplace_back(summary, body);
}

}  // namespace platform::backend
