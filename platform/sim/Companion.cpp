// Companions in the sim: what the program asked to start, and a web that answers as scripted.
#include "platform/Companion.h"
#include "platform/sim/Sim.h"

namespace platform {

// The timeout is ignored: an address without a scripted answer fails at once, and the probe is
// recorded either way.
bool WebAnswers(const std::string& url, std::chrono::milliseconds) {
  sim::Desktop().companions.probed.push_back(url);
  return sim::Desktop().web.answers.contains(url);
}

bool LocalPortFree(int) {
  return !sim::Desktop().companions.portHeld;
}

bool StartCompanion(const std::string& program, const std::vector<std::string>& args,
                    std::string& problem) {
  auto& companions = sim::Desktop().companions;
  // A refused start leaves no entry in `started`; only this path writes `problem`.
  if (!companions.startable) {
    problem = "refused by the test";
    return false;
  }
  std::vector<std::string> call{program};
  call.insert(call.end(), args.begin(), args.end());
  companions.started.push_back(std::move(call));
  // A companion that dies at once is still recorded and still returns true, but its scripted
  // answers are not added.
  companions.running = !companions.diesAtOnce;
  if (companions.running)
    for (const auto& [url, body] : companions.answersOnStart)
      sim::Desktop().web.answers[url] = body;
  return true;
}

bool CompanionRuns() {
  const auto& companions = sim::Desktop().companions;
  // `running` counts only once a start has been recorded.
  return !companions.started.empty() && companions.running;
}

// Nothing is waited for: the answer must already be there, as when StartCompanion has added it.
bool AwaitCompanion(const std::string& url, std::chrono::milliseconds) {
  sim::Desktop().companions.awaited.push_back(url);
  return sim::Desktop().web.answers.contains(url);
}

}  // namespace platform
