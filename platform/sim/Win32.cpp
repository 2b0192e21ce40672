// Effects of the system calls on the sim desktop: recorded, answered from the test's script.
#include "platform/common/Backend.h"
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

bool ShowTrayIcon(const TrayIcon& icon) {
  auto& tray = sim::Desktop().tray;
  if (!tray.available) return false;
  tray.shown[{icon.owner, icon.id}] = icon;
  return true;
}

void RemoveTrayIcon(HWND owner, UINT id) {
  sim::Desktop().tray.shown.erase({owner, id});
}

void TraceNotifyIcon(UINT message, std::span<const std::uint8_t> record) {
  sim::Desktop().calls.push_back("Shell_NotifyIconA " + std::to_string(message));
  sim::Desktop().tray.records.push_back({message, {record.begin(), record.end()}});
}

}  // namespace platform::backend
