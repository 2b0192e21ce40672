// The sim session: a configurable screen, pending messages the test queues, message boxes
// answered OK, and an end that the test catches.
#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform {

Session::Session(int, char**) {}
Session::~Session() = default;
// Returns at once and pumps no messages: queued events run only when something calls DoEvents.
int Session::Run(Form&) {
  return 0;
}

// In twips, not pixels: the default 1280 pixels at 15 twips each give 19200.
double Screen::Width() {
  return sim::Desktop().screen.widthPx * sim::Desktop().screen.twipsPerPixelX;
}
double Screen::Height() {
  return sim::Desktop().screen.heightPx * sim::Desktop().screen.twipsPerPixelY;
}
double Screen::TwipsPerPixelX() {
  return sim::Desktop().screen.twipsPerPixelX;
}
double Screen::TwipsPerPixelY() {
  return sim::Desktop().screen.twipsPerPixelY;
}

// The history also keeps a value equal to the current one, so repeated sets stay visible to the
// test.
void Screen::SetMousePointer(int pointer) {
  sim::Desktop().screen.mousePointer = pointer;
  sim::Desktop().screen.mousePointers.push_back(pointer);
}
int Screen::MousePointer() {
  return sim::Desktop().screen.mousePointer;
}

void DoEvents() {
  // The count is taken before the loop; the emptiness check covers an event that itself calls
  // DoEvents and drains the queue.
  auto& pending = sim::Desktop().session.pending;
  // Only what waits now; what those events post waits for the next DoEvents.
  for (auto n = pending.size(); n > 0 && !pending.empty(); --n) {
    // Taken off the queue before it runs, so a nested DoEvents cannot run it again and an event
    // that throws ProgramEnded is not left waiting.
    auto event = std::move(pending.front());
    pending.pop_front();
    event();
  }
}

void Trace(const std::string& area, const std::string& text) {
  sim::Desktop().session.traces.emplace_back(area, text);
}

bool PrevInstance() {
  auto& s = sim::Desktop().session;
  // The first call fixes the answer: changing otherInstance afterwards has no effect on this
  // desktop state.
  if (!s.instanceDecided) {
    s.instanceDecided = true;
    s.instanceIsSecond = s.otherInstance;
  }
  return s.instanceIsSecond;
}

void AskRunningInstanceToShow() {
  sim::Desktop().calls.push_back("AskRunningInstanceToShow");
}

void WhenAskedToShow(std::function<void()> handler) {
  sim::Desktop().session.askedToShow = std::move(handler);
}

void EndProgram() {
  // Flag and call are recorded before the throw, so ProgramEnded() still answers true once the
  // test has caught it.
  sim::Desktop().session.ended = true;
  sim::Desktop().calls.push_back("EndProgram");
  throw sim::ProgramEnded{};
}

bool ProgramEnded() {
  return sim::Desktop().session.ended;
}

namespace backend {

int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title) {
  auto& session = sim::Desktop().session;
  session.messageBoxes.push_back({prompt, buttons, title});
  // The low three bits hold the button set. Any set but Yes/No returns here and uses up no
  // scripted answer.
  if ((buttons & 0x7) != vbYesNo) return vbOK;
  if (session.messageBoxAnswers.empty()) return (buttons & vbDefaultButton2) != 0 ? vbNo : vbYes;
  const int answer = session.messageBoxAnswers.front();
  session.messageBoxAnswers.pop_front();
  return answer;
}

std::vector<std::string> Environment() {
  const auto& session = sim::Desktop().session;
  std::vector<std::string> entries;
  // An empty appdata yields no entry at all, rather than one with an empty value.
  if (!session.appdata.empty()) entries.push_back("appdata=" + session.appdata);
  for (const auto& [name, value] : session.environment) entries.push_back(name + "=" + value);
  return entries;
}

std::string ConfigFolder() {
  return {};
}

std::string OwnProgramPath() {
  return sim::Desktop().registry.ownPath;
}

}  // namespace backend
}  // namespace platform
