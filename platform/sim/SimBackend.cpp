// Headless back-end: peers that only record, a configurable screen, scripted answers.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/Backend.h"
#include "platform/Runtime.h"
#include "platform/sim/Sim.h"

namespace sim {

// A complete back-end held in memory: the factories give forms and controls peers that log what
// they are told, and the system calls below answer from scripted or fixed results. They share the
// one State from Desktop(), so its call log shows the order of logged actions across windows,
// controls and system calls. A window handle here is the address of a Form or Control, cast back
// when used, so it must belong to a living object of the kind the call expects.
State& Desktop() {
  static State state;
  return state;
}

void Reset() {
  Desktop() = State{};
}

int CountCalls(const std::string& prefix) {
  const auto& calls = Desktop().calls;
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.compare(0, prefix.size(), prefix) == 0;
  }));
}

void FireTimer(platform::TimerControl& timer) {
  // The form is asked as well: a timer left enabled on a form that is not loaded does not tick.
  if (timer.Enabled() && timer.Parent().Loaded()) platform::Raise(timer.Timer);
}

void CloseFromOutside(platform::Form& form) {
  form.RequestClose();
}

namespace {

std::string Name(platform::HWND hWnd) {
  // The two markers are not addresses of forms, so they must be recognised before the cast below.
  if (hWnd == platform::HWND_TOPMOST) return "HWND_TOPMOST";
  if (hWnd == platform::HWND_NOTOPMOST) return "HWND_NOTOPMOST";
  return reinterpret_cast<const platform::Form*>(hWnd)->Name();
}

class FormPeer final : public platform::FormPeer {
 public:
  explicit FormPeer(platform::Form& form) : form_(form) {}
  void Update() override {
    // shown_ starts false, so updating a form that is still hidden logs nothing, and neither does
    // a repeated update.
    if (form_.Visible() == shown_) return;
    shown_ = form_.Visible();
    Desktop().calls.push_back((shown_ ? "Show " : "Hide ") + form_.Name());
  }
  void Refresh() override { Desktop().calls.push_back("Refresh " + form_.Name()); }

 private:
  platform::Form& form_;
  bool shown_ = false;
};

class PlayerPeer final : public platform::PlayerPeer {
 public:
  void Update() override {}
  void LoadMovie(platform::Long layer, const std::string& url) override {
    Desktop().calls.push_back("LoadMovie " + std::to_string(layer) + " " + url);
    Desktop().movies.push_back(url);
  }
};

class ControlPeer final : public platform::ControlPeer {
 public:
  explicit ControlPeer(platform::Control& control) : control_(control) {}
  void Update() override {}
  void SetFocus() override {
    Desktop().calls.push_back("SetFocus " + control_.Name());
    // The event is raised before SetFocus returns, so calls made by its handler are logged after
    // the SetFocus entry.
    platform::Raise(control_.GotFocus);
  }

 private:
  platform::Control& control_;
};

}  // namespace
}  // namespace sim

namespace platform {

namespace backend {
std::unique_ptr<platform::FormPeer> CreateFormPeer(Form& form) {
  return std::make_unique<sim::FormPeer>(form);
}
std::unique_ptr<platform::ControlPeer> CreateControlPeer(Control& control, platform::FormPeer&) {
  // Kinds other than Player, timers included, share the plain control peer.
  if (control.Kind() == ControlKind::Player) return std::make_unique<sim::PlayerPeer>();
  return std::make_unique<sim::ControlPeer>(control);
}
void MainFormClosed(Form& form) {
  sim::Desktop().mainFormClosed = true;
  sim::Desktop().calls.push_back("Closed " + form.Name());
}
}  // namespace backend

Session::Session(int, char**) {}
Session::~Session() = default;
int Session::Run(Form&) {
  return 0;
}

double Screen::Width() {
  return sim::Desktop().screenWidthPx * sim::Desktop().twipsPerPixelX;
}
double Screen::Height() {
  return sim::Desktop().screenHeightPx * sim::Desktop().twipsPerPixelY;
}
double Screen::TwipsPerPixelX() {
  return sim::Desktop().twipsPerPixelX;
}
double Screen::TwipsPerPixelY() {
  return sim::Desktop().twipsPerPixelY;
}

void DoEvents() {
  auto& pending = sim::Desktop().pending;
  // Only what waits now; what those events post waits for the next DoEvents.
  for (auto n = pending.size(); n > 0 && !pending.empty(); --n) {
    // Moved out and popped first, so a nested DoEvents goes on with the next event instead of
    // repeating this one.
    auto event = std::move(pending.front());
    pending.pop_front();
    event();
  }
}

int MsgBox(const std::string& prompt, int buttons, const std::string& title) {
  sim::Desktop().messageBoxes.push_back({prompt, buttons, title});
  sim::Desktop().calls.push_back("MsgBox " + prompt);
  // The answer is OK even when buttons offers other choices.
  return vbOK;
}

bool PrevInstance() {
  auto& d = sim::Desktop();
  // Decided on the first call and kept, so a later change of otherInstance does not alter the
  // answer.
  if (!d.instanceDecided) {
    d.instanceDecided = true;
    d.instanceIsSecond = d.otherInstance;
  }
  return d.instanceIsSecond;
}

void EndProgram() {
  sim::Desktop().ended = true;
  sim::Desktop().calls.push_back("EndProgram");
  throw sim::ProgramEnded{};
}

bool ProgramEnded() {
  return sim::Desktop().ended;
}

std::string Environ(const std::string& name) {
  std::string lower = name;
  // The name is compared without regard to case, so "APPDATA" and "AppData" both match. The lambda
  // takes unsigned char because tolower is undefined for negative values.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower == "appdata" ? sim::Desktop().appdata : std::string{};
}

Long SetWindowPos(HWND hWnd, HWND after, int x, int y, int cx, int cy, unsigned flags) {
  sim::Desktop().calls.push_back("SetWindowPos " + sim::Name(hWnd) + " " + sim::Name(after) + " " +
                                 std::to_string(x) + " " + std::to_string(y) + " " +
                                 std::to_string(cx) + " " + std::to_string(cy) + " " +
                                 std::to_string(flags));
  // Position, size and flags are only logged; the topmost setting is the one thing passed on to
  // the form.
  auto* form = reinterpret_cast<Form*>(hWnd);
  if (after == HWND_TOPMOST) form->SetTopmost(true);
  if (after == HWND_NOTOPMOST) form->SetTopmost(false);
  return 1;
}

HANDLE CreateMutexA(const void*, Boolean initialOwner, const char* name) {
  auto& d = sim::Desktop();
  // Handles are counted up and closed entries stay in the map, so an old handle is not given to a
  // new mutex.
  const HANDLE handle = d.nextHandle++;
  // A null name is stored as an empty one. Names are not compared, so creating the same name twice
  // gives two separate mutexes.
  d.mutexes[handle] = sim::Mutex{name ? name : "", initialOwner != 0, false};
  d.calls.push_back(std::string("CreateMutexA ") + (name ? name : ""));
  return handle;
}

Long ReleaseMutex(HANDLE mutex) {
  auto& d = sim::Desktop();
  d.calls.push_back("ReleaseMutex " + std::to_string(mutex));
  auto it = d.mutexes.find(mutex);
  // Releasing needs a known, open and owned mutex. Ownership ends with the first release, so a
  // second one returns 0.
  if (it == d.mutexes.end() || it->second.closed || !it->second.owned) return 0;
  it->second.owned = false;
  return 1;
}

Long CloseHandle(HANDLE handle) {
  auto& d = sim::Desktop();
  d.calls.push_back("CloseHandle " + std::to_string(handle));
  auto it = d.mutexes.find(handle);
  if (it == d.mutexes.end() || it->second.closed) return 0;
  // Marked rather than erased, so the entry can still be inspected and a second close returns 0.
  it->second.closed = true;
  return 1;
}

Long GetCursorPos(POINTAPI& point) {
  // On failure the caller's point keeps its old contents.
  if (!sim::Desktop().cursorReadable) return 0;
  point = sim::Desktop().cursor;
  return 1;
}

Long SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const std::string args =
      " " + std::to_string(msg) + " " + std::to_string(wParam) + " " + std::to_string(lParam);
  // The message decides what the handle is taken for: a form here, a control for every other
  // message below.
  if (msg == WM_NCLBUTTONDOWN) {
    sim::Desktop().calls.push_back("SendMessageA " + reinterpret_cast<Form*>(hWnd)->Name() + args);
    return 0;
  }
  auto* control = reinterpret_cast<Control*>(hWnd);
  sim::Desktop().calls.push_back("SendMessageA " + control->Name() + args);
  // Kind is checked before the downcast; a nonzero wParam opens the list and 0 closes it.
  if (msg == CB_SHOWDROPDOWN && control->Kind() == ControlKind::ComboBox)
    static_cast<ComboBox*>(control)->SetDroppedDown(wParam != 0);
  return 1;
}

Long ReleaseCapture() {
  sim::Desktop().calls.push_back("ReleaseCapture");
  return 1;
}

Long URLDownloadToFileA(const void*, const char* url, const char* path, Long, const void*) {
  auto& d = sim::Desktop();
  d.fetched.push_back(url);
  d.calls.push_back(std::string("URLDownloadToFileA ") + url);
  const auto answer = d.answers.find(url);
  // Returns before the file is opened, so a file already at that path stays untouched.
  if (answer == d.answers.end()) return 1;
  // Binary mode writes the body byte for byte, and truncation drops what an older, longer file
  // held.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << answer->second;
  // Zero means success; a path that could not be opened leaves the stream failed and gives 1.
  return out ? 0 : 1;
}

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char*, const char*,
                        int show) {
  sim::Desktop().opened.push_back(file);
  sim::Desktop().calls.push_back(std::string("ShellExecuteA ") + verb + " " + file + " " +
                                 std::to_string(show));
  // ShellExecute reports success with a value above 32.
  return 42;
}

}  // namespace platform
