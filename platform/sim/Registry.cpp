// The Run key of the sim desktop: values in memory, refused while the test makes it read-only.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

StoreResult ReadRunValue(const std::string& name, RunValue& value) {
  const auto& run = sim::Desktop().registry.run;
  const auto it = run.find(name);
  if (it == run.end()) return StoreResult::Missing;
  value = it->second;
  return StoreResult::Done;
}

StoreResult WriteRunValue(const std::string& name, const RunValue& value) {
  auto& registry = sim::Desktop().registry;
  if (!registry.writable) return StoreResult::Failed;
  registry.run[name] = value;
  return StoreResult::Done;
}

StoreResult DeleteRunValue(const std::string& name) {
  auto& registry = sim::Desktop().registry;
  if (!registry.writable) return StoreResult::Failed;
  return registry.run.erase(name) == 1 ? StoreResult::Done : StoreResult::Missing;
}

void RemoveRunValueLeftovers(const std::string&) {}  // an in-memory store leaves none

}  // namespace platform::backend
