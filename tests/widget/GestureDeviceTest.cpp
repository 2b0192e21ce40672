// The circle gesture drawn the way a mouse draws it: XTest device motion, each step flushed
// and never followed by a round trip, over surfaces that do or do not listen for motion.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DeviceInput.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// Last: Xlib's macros (None, Bool, True …) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Widget;
using testsupport::XServer;

namespace {

// SilentWindow selects nothing, so motion passes on to its parent, the root; SealedWindow
// selects nothing and lets nothing pass either.
enum class Surface { BareRoot, SilentWindow, SealedWindow, ListeningWindow };
enum class Input { Device, Warp };  // Warp: XWarpPointer, flushed, no round trip either

struct Case {
  Surface surface;
  Input input;
  bool clockwise;
  int stepMs;
};

std::string Describe(const Case& c) {
  const char* surface = c.surface == Surface::BareRoot       ? "BareRoot"
                        : c.surface == Surface::SilentWindow ? "SilentWindow"
                        : c.surface == Surface::SealedWindow ? "SealedWindow"
                                                             : "ListeningWindow";
  return std::string(surface) + (c.input == Input::Device ? "Device" : "Warp") +
         (c.clockwise ? "Clockwise" : "CounterClockwise") + std::to_string(c.stepMs) + "ms";
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << Describe(c);
}
std::string Name(const ::testing::TestParamInfo<Case>& info) {
  return Describe(info.param);
}

// The circle: 40 steps a turn, so that any 80 steps in a row are two whole turns whose
// centroid is the centre. A small radius keeps a step the sampler may miss under load
// within a pixel of it.
constexpr int kCx = 400, kCy = 300, kRadius = 30, kStepsPerTurn = 40;
constexpr int kTwoTurns = 2 * kStepsPerTurn + 4;  // and a little

struct Point {
  int x, y;
};

Point OnCircle(int step, bool clockwise) {
  // y grows downward: growing angles run clockwise on the screen.
  const double a = (clockwise ? 1 : -1) * 2 * M_PI * step / kStepsPerTurn + 0.3;
  return {kCx + static_cast<int>(std::lround(kRadius * std::cos(a))),
          kCy + static_cast<int>(std::lround(kRadius * std::sin(a)))};
}

}  // namespace

class GestureDeviceTest : public testsupport::DisplaySuite<::testing::TestWithParam<Case>> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    folder_ = std::make_unique<testsupport::TempFolder>("gesture");
    home_ = folder_->Path();
    fs::create_directories(home_ / "appdata");
    input_.emplace(x_->Display());
    ASSERT_TRUE(input_->Ok()) << "no XTest on the display";
    display_ = input_->Raw();
  }
  void TearDown() override {
    started_.clear();
    input_.reset();
    folder_.reset();
  }

  // With diagnostics, which name the positions each summoning circle was judged from.
  Widget& Launch() {
    return started_.emplace_back(
        *x_, testsupport::WidgetOptions{
                 .home = home_, .args = {"-v"}, .stderrFile = (home_ / "stderr").string()});
  }
  // The positions of the first summoning, oldest first, and the centre it named.
  bool Summoning(std::vector<Point>& ring, Point& centre) const {
    std::ifstream in(home_ / "stderr");
    for (std::string line; std::getline(in, line);) {
      const auto at = line.find("summoned at ");
      if (at == std::string::npos) continue;
      std::istringstream words(line.substr(at + 12));
      char comma = 0;
      std::string by;
      words >> centre.x >> comma >> centre.y >> by;
      for (Point p; words >> p.x >> comma >> p.y;) ring.push_back(p);
      return true;
    }
    return false;
  }

  // A hand on the mouse: the server hears of it as device input, and nobody asks back.
  void Move(Point p, Input input = Input::Device) {
    if (input == Input::Device) return input_->Move(p.x, p.y);
    XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, p.x, p.y);
    XFlush(display_);
  }
  void Click() { input_->Click(1); }
  // The widget at `g` hidden by a click on its close button; whether it went.
  bool HideWithTheCloseButton(const XServer::Geometry& g) {
    Move({g.x + 196 + 8, g.y + 9 + 8});
    std::this_thread::sleep_for(100ms);
    Click();
    return testsupport::Eventually([] { return x_->VisibleWindows("Vindaro").empty(); }, 5s);
  }

  // A mapped window of another program over the circle's area, selecting `mask` and keeping
  // `sealed` from its parents.
  void Cover(long mask, long sealed = NoEventMask) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = mask;
    attributes.do_not_propagate_mask = sealed;
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    const Window w = XCreateWindow(display_, DefaultRootWindow(display_), kCx - 150, kCy - 150, 300,
                                   300, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWEventMask | CWDontPropagate | CWOverrideRedirect | CWBackPixel,
                                   &attributes);
    XMapRaised(display_, w);
    XSync(display_, False);
  }

  // Draws steps `first` to `last` of the circle, one every `stepMs`.
  void DrawCircle(const Case& c, int first, int last) {
    for (int step = first; step <= last; ++step) {
      Move(OnCircle(step, c.clockwise), c.input);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.stepMs));
    }
  }

  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path home_;
  std::optional<testsupport::DeviceInput> input_;
  Display* display_ = nullptr;  // input_'s connection
  std::deque<Widget> started_;
};

TEST_P(GestureDeviceTest, TwoTurnsSummonTheWidgetAtTheirCentreOnlyClockwise) {
  const Case c = GetParam();
  Widget& widget = Launch();
  const std::string window = widget.WaitForWindow(20s);
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);

  ASSERT_TRUE(HideWithTheCloseButton(g)) << "the close button did not hide the widget";

  if (c.surface == Surface::SilentWindow) Cover(NoEventMask);
  if (c.surface == Surface::SealedWindow) Cover(NoEventMask, PointerMotionMask);
  if (c.surface == Surface::ListeningWindow) Cover(PointerMotionMask);
  Move(OnCircle(0, c.clockwise), c.input);
  std::this_thread::sleep_for(300ms);  // the sampler comes to rest
  DrawCircle(c, 1, kTwoTurns);

  if (!c.clockwise) {
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(x_->VisibleWindows("Vindaro").empty()) << "summoned by a counter-clockwise circle";
    return;
  }
  // A starved display server may hand several fast steps over at once, and the widget sees
  // only the last of them: like a hand whose circle went unseen, go on for one more turn.
  // That two turns are enough is the rule's own test; here the ring must be whole.
  std::string again = widget.WaitForWindow(c.stepMs < 20 ? 1500ms : 5s);
  if (again.empty() && c.stepMs < 20) {
    DrawCircle(c, kTwoTurns + 1, kTwoTurns + kStepsPerTurn);
    again = widget.WaitForWindow(5s);
  }
  ASSERT_FALSE(again.empty()) << "clockwise turns did not summon the widget";
  const auto h = x_->GeometryOf(again);

  // The widget stands where the sampler's positions put it ...
  std::vector<Point> ring;
  Point judged{};
  ASSERT_TRUE(testsupport::Eventually([&] { return Summoning(ring, judged); }, 5s))
      << "the diagnostics name no summoning";
  ASSERT_EQ(ring.size(), 80u);
  EXPECT_NEAR(h.x + h.width / 2, judged.x, 1);
  EXPECT_NEAR(h.y + h.height / 2, judged.y, 1);
  // ... which all lie on the drawn path. Two whole turns, each step once a turn, centre on it;
  // a step the sampler missed on a busy machine, or saw twice, moves the centroid by at most
  // a radius over the ring's size, so that is what it may cost.
  std::array<int, kStepsPerTurn> seen{};
  for (const Point& p : ring) {
    int step = 0;
    while (step < kStepsPerTurn && (OnCircle(step, true).x != p.x || OnCircle(step, true).y != p.y))
      ++step;
    ASSERT_LT(step, kStepsPerTurn) << "judged " << p.x << "," << p.y << ", off the drawn path";
    ++seen[step];
  }
  int irregular = 0;
  for (int n : seen) irregular += std::abs(n - 2);
  const double tolerance = 1 + static_cast<double>(kRadius) * irregular / ring.size();
  EXPECT_NEAR(judged.x, kCx, tolerance) << irregular << " steps missed or seen again";
  EXPECT_NEAR(judged.y, kCy, tolerance) << irregular << " steps missed or seen again";
}

// Times a thread of `pid` gave up the processor: its wake-ups, whatever the machine's speed.
long WakeUps(int pid) {
  long total = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::atol(line.c_str() + 24);
  }
  return total;
}

// However often a device reports, the hidden widget follows the pointer with at most about
// one wake-up per sampler step (5 ms), counted rather than timed.
class PointerCostTest : public GestureDeviceTest {};

TEST_F(PointerCostTest, AMovingPointerWakesTheHiddenWidgetAtMostOnceAStep) {
  const std::string window = Launch().WaitForWindow(20s);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(HideWithTheCloseButton(x_->GeometryOf(window)));
  std::this_thread::sleep_for(300ms);  // whatever hiding set off is over

  const int pid = started_.back().Pid();
  const long before = WakeUps(pid);
  const auto start = std::chrono::steady_clock::now();
  // 800 Hz, as a gaming mouse reports; counter-clockwise, so the widget stays hidden.
  for (int report = 0; report < 20 * kStepsPerTurn; ++report) {
    Move(OnCircle(report, false));
    std::this_thread::sleep_for(1250us);
  }
  const long woke = WakeUps(pid) - before;
  const auto steps = (std::chrono::steady_clock::now() - start) / 5ms;
  EXPECT_LE(woke, steps + 20) << "over " << steps << " steps of 5 ms";
  EXPECT_TRUE(x_->VisibleWindows("Vindaro").empty());
}

INSTANTIATE_TEST_SUITE_P(
    , GestureDeviceTest,
    ::testing::Values(Case{Surface::BareRoot, Input::Device, true, 5},
                      Case{Surface::BareRoot, Input::Device, true, 20},
                      Case{Surface::BareRoot, Input::Device, false, 5},
                      Case{Surface::BareRoot, Input::Device, false, 20},
                      Case{Surface::SilentWindow, Input::Device, true, 5},
                      Case{Surface::SilentWindow, Input::Device, true, 20},
                      Case{Surface::SilentWindow, Input::Device, false, 5},
                      Case{Surface::SilentWindow, Input::Device, false, 20},
                      Case{Surface::SealedWindow, Input::Device, true, 5},
                      Case{Surface::SealedWindow, Input::Device, true, 20},
                      Case{Surface::SealedWindow, Input::Device, false, 5},
                      Case{Surface::ListeningWindow, Input::Device, true, 5},
                      Case{Surface::ListeningWindow, Input::Device, false, 20},
                      // Warps make no device motion: they must be seen all the same.
                      Case{Surface::BareRoot, Input::Warp, true, 20},
                      Case{Surface::SilentWindow, Input::Warp, true, 20},
                      Case{Surface::ListeningWindow, Input::Warp, true, 20}),
    Name);
