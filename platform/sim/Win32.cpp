// Effects of the system calls on the sim desktop: recorded, answered from the test's script.
#include "platform/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

void Trace(const std::string& call) {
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
  return true;
}

bool Fetch(const std::string& url, const std::function<bool(std::string_view)>& write) {
  auto& web = sim::Desktop().web;
  web.fetched.push_back(url);
  const auto answer = web.answers.find(url);
  return answer != web.answers.end() && write(answer->second);
}

namespace {
class SimClaim final : public NameClaim {};
}  // namespace

std::unique_ptr<NameClaim> ClaimName(const std::string& name) {
  sim::Desktop().shell.claimed.push_back(name);
  return std::make_unique<SimClaim>();
}

}  // namespace platform::backend
