// The sim desktop's state and what a test does through it.
#include "platform/sim/Sim.h"

#include <algorithm>

namespace sim {

// One static State, built on first use, is the whole desktop: the back-end records into it, and
// the functions here let a test read it, reset it or act as the user. Events are raised directly,
// so a handler's effects are already in the state when the call returns.
State& Desktop() {
  static State state;
  return state;
}

void Reset() {
  // Assigned in place: a reference to the State itself stays valid, but references into its old
  // containers do not.
  Desktop() = State{};
  platform::backend::ResetCommonState();
}

int CountCalls(const std::string& prefix) {
  const auto& calls = Desktop().calls;
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

std::optional<platform::backend::MutexState> Mutex(platform::HANDLE handle) {
  return platform::backend::MutexOf(handle);
}

void SetRegistryValue(const std::string& name, std::uint32_t type, std::vector<std::uint8_t> data) {
  Desktop().registry.run[name] = {type, std::move(data)};
}

std::optional<platform::backend::RunValue> RegistryValue(const std::string& name) {
  const auto& run = Desktop().registry.run;
  const auto it = run.find(name);
  if (it == run.end()) return std::nullopt;
  return it->second;
}

std::size_t OpenRegistryKeys() {
  return platform::backend::OpenRegistryKeys();
}

void FireTimer(platform::TimerControl& timer) {
  if (!timer.Enabled() || !timer.Parent().Loaded()) return;
  auto& d = Desktop();
  if (timer.IdleWhileCursorRests()) {
    // The length of the call log tells whether anything else happened: one call logged since the
    // last tick makes it differ, and the timer ticks.
    const auto last = d.resting.find(&timer);
    if (last != d.resting.end() && last->second.cursor == d.screen.cursor &&
        last->second.cursorReadable == d.screen.cursorReadable &&
        last->second.activity == d.calls.size())
      return;
  }
  platform::Raise(timer.Timer);
  // Noted after the handler, so that its own calls do not count as a change. If the log held 10
  // entries and the handler added 2, activity is 12, and the next tick is skipped while the log
  // stays at 12 and the cursor rests.
  if (timer.IdleWhileCursorRests())
    d.resting[&timer] = {d.screen.cursor, d.screen.cursorReadable, d.calls.size()};
}

void CloseFromOutside(platform::Form& form) {
  platform::backend::Access::RequestClose(form);
}

void Type(platform::TextBox& box, std::string text) {
  // Key by key at the end of the text, as the desktop's field does: each character goes to
  // KeyPress first, a cancelled one (0) is not inserted, backspace removes the last character,
  // and none is inserted past MaxLength.
  const auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  const auto characters = [&](const std::string& s) {
    return static_cast<int>(std::count_if(s.begin(), s.end(), isLead));
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t next = at + 1;
    while (next < text.size() && !isLead(text[next])) ++next;
    const std::string typed = text.substr(at, next - at);
    at = next;
    // The character's code in 16 bits, as the desktop hands it over.
    std::uint32_t code = static_cast<unsigned char>(typed[0]);
    if (typed.size() > 1) {
      // Strips the length bits of the UTF-8 lead byte. For C3 A9 the mask is 0xFF >> 3 = 0x1F,
      // which leaves 3; the loop then gives (3 << 6) | 0x29 = 0xE9.
      code &= 0xFF >> (typed.size() + 1);
      for (std::size_t i = 1; i < typed.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(typed[i]) & 0x3F);
    }
    platform::Integer key = static_cast<platform::Integer>(code & 0xFFFF);
    platform::Raise(box.KeyPress, key);
    if (key == 0) continue;
    // Read after KeyPress, so a change the handler made to the text is kept.
    std::string now = box.Text();
    // Of the values a handler can leave in key, only 0 and 8 matter here; with another one the
    // character is still inserted as typed.
    if (key == 8) {
      while (!now.empty() && !isLead(now.back())) now.pop_back();
      if (!now.empty()) now.pop_back();
    } else if (box.MaxLength() == 0 || characters(now) < box.MaxLength()) {
      now += typed;
    }
    platform::backend::Access::TextEdited(box, std::move(now));
  }
}

void Toggle(platform::CheckBox& box) {
  box.SetValue(box.Value() == 1 ? 0 : 1);
  platform::Raise(box.Click);
}

void Press(platform::CommandButton& button) {
  platform::Raise(button.Click);
}

void TrayAction(platform::UINT code) {
  const auto& shown = Desktop().tray.shown;
  if (shown.empty()) return;
  // The map is ordered by window, then number, so this is the lowest key rather than the icon
  // added first. Both parts are copied, so they outlast the entry if the action removes it.
  const auto [owner, id] = shown.begin()->first;
  platform::backend::TrayIconAction(owner, id, code);
}

void AskToShow() {
  const auto handler = Desktop().session.askedToShow;  // it may set another while it runs
  if (handler) handler();
}

}  // namespace sim
