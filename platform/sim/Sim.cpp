// The sim desktop's state and what a test does through it.
#include "platform/sim/Sim.h"

#include <algorithm>

namespace sim {

State& Desktop() {
  static State state;
  return state;
}

void Reset() {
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
    const auto last = d.resting.find(&timer);
    if (last != d.resting.end() && last->second.cursor == d.screen.cursor &&
        last->second.cursorReadable == d.screen.cursorReadable &&
        last->second.activity == d.calls.size())
      return;
  }
  platform::Raise(timer.Timer);
  if (timer.IdleWhileCursorRests())
    d.resting[&timer] = {d.screen.cursor, d.screen.cursorReadable, d.calls.size()};
}

void CloseFromOutside(platform::Form& form) {
  platform::backend::Access::RequestClose(form);
}

void Type(platform::TextBox& box, std::string text) {
  if (box.MaxLength() > 0) {
    // Characters, not bytes: a UTF-8 sequence counts once.
    int characters = 0;
    std::size_t at = 0;
    for (; at < text.size(); ++at)
      if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && characters++ == box.MaxLength())
        break;
    text.resize(at);
  }
  platform::backend::Access::TextEdited(box, std::move(text));
}

void Toggle(platform::CheckBox& box) {
  box.SetValue(box.Value() == 1 ? 0 : 1);
  platform::Raise(box.Click);
}

void Press(platform::CommandButton& button) {
  platform::Raise(button.Click);
}

}  // namespace sim
