// Global blocks on the sim desktop: the test may refuse the next allocations.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

bool MayAllocate(std::size_t) {
  int& left = sim::Desktop().memory.allocationsLeft;
  if (left == 0) return false;
  if (left > 0) --left;
  return true;
}

}  // namespace platform::backend
