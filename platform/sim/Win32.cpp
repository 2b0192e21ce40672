// Effects of the system calls on the sim desktop: recorded, answered from the test's script.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

void RecordCall(const std::string& call) {
  sim::Desktop().calls.push_back(call);
}

bool CursorPosition(POINTAPI& point) {
  if (!sim::Desktop().screen.cursorReadable) return false;
  point = sim::Desktop().screen.cursor;
  return true;
}

void ReleaseMouse() {}

bool OpenDocument(const std::string& file) {
  sim::Desktop().shell.opened.push_back(file);
  return sim::Desktop().shell.opens;
}

bool Fetch(const std::string& url, const std::function<bool(std::string_view)>& write,
           std::chrono::milliseconds) {
  auto& web = sim::Desktop().web;
  web.fetched.push_back(url);
  web.pointerWhileFetching.push_back(sim::Desktop().screen.mousePointer);
  const auto answer = web.answers.find(url);
  return answer != web.answers.end() && write(answer->second);
}

// The work is done at once; its result waits, like any window message, for the next DoEvents.
void RunBeside(std::function<Long()> work, std::function<void(Long)> then) {
  const Long result = work();
  sim::Desktop().session.pending.push_back([then = std::move(then), result] { then(result); });
}

namespace {
class SimClaim final : public NameClaim {};
}  // namespace

std::unique_ptr<NameClaim> ClaimName(const std::string& name) {
  sim::Desktop().shell.claimed.push_back(name);
  return std::make_unique<SimClaim>();
}

}  // namespace platform::backend
