// The widget while a search is out, for real: a bare Xvfb display, a search service on
// 127.0.0.1 that answers only when the test lets it, and a private session bus. Meanwhile the
// window repaints, answers the window manager's ping and the desktop's reads; the user's keys,
// clicks and the window manager's close request act once the answer has come.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// X headers last: their macros (None, Bool, Status) clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;

namespace {

// The widget's search field, and its hide button's middle, in pixels of the window.
constexpr int kFieldLeft = 26, kFieldTop = 25, kFieldRight = 138, kFieldBottom = 41;
constexpr int kHideX = 204, kHideY = 17;

struct Shot {
  int width = 0;
  std::vector<unsigned long> pixels;
};

// The pixels of the widget but its search field, whose text cursor blinks.
std::vector<unsigned long> OutsideTheField(const Shot& shot) {
  std::vector<unsigned long> out;
  for (std::size_t i = 0; i < shot.pixels.size(); ++i) {
    const int x = static_cast<int>(i) % shot.width, y = static_cast<int>(i) / shot.width;
    if (x < kFieldLeft || x >= kFieldRight || y < kFieldTop || y >= kFieldBottom)
      out.push_back(shot.pixels[i] & 0xFFFFFF);
  }
  return out;
}

// The columns in which two shots of the same place differ.
std::vector<int> ColumnsThatDiffer(const Shot& a, const Shot& b) {
  std::vector<int> columns;
  for (int x = 0; x < a.width; ++x)
    for (std::size_t i = x; i < a.pixels.size() && i < b.pixels.size(); i += a.width)
      if ((a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF)) {
        columns.push_back(x);
        break;
      }
  return columns;
}

class SearchOutDesktopTest : public testsupport::DisplaySuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    fs::create_directories(home_.Path() / "run");
    fs::permissions(home_.Path() / "run", fs::perms::owner_all);
    // The search's answer: spaces while the test holds it (the widget would give up on a
    // silent server), then the one song.
    service_.Routes().Get(
        "/feeds/api/videos", [this](const httplib::Request& req, httplib::Response& res) {
          {
            std::lock_guard lock(mutex_);
            queries_.push_back(req.get_param_value("q"));
          }
          asked_ = true;
          res.set_chunked_content_provider(
              "application/atom+xml", [this](std::size_t, httplib::DataSink& sink) {
                if (service_.Stopping()) return false;
                if (!released_) {
                  std::this_thread::sleep_for(100ms);
                  if (sink.write(" ", 1)) return true;
                  dropped_ = true;  // the widget stopped waiting
                  return false;
                }
                const std::string feed =
                    "<feed><link href='http://videos.test/watch?v=t1&amp;feature=x'/>\r\n"
                    "<entry><title>Tone t1</title></entry></feed>\r\n";
                sink.write(feed.data(), feed.size());
                sink.done();
                answered_ = true;
                return true;
              });
        });
    service_.Routes().Get(R"(/v/t1(&.*)?)",
                          [this](const httplib::Request&, httplib::Response& res) {
                            played_ = true;
                            res.set_content(testsupport::SineWav(440, 0.5), "audio/wav");
                          });
    ASSERT_TRUE(service_.Start());
    testsupport::WriteWebConfig(appdata_, service_.Origin(), "videos.test");
    hand_.emplace(x_->Display());
    ASSERT_TRUE(hand_->Ok()) << "no XTest on the display";
    // The test's own connection: the cover, the window manager's messages and their replies.
    display_ = XOpenDisplay(x_->Display().c_str());
    ASSERT_NE(display_, nullptr);
    // The ping's reply goes to the root for those who hear of its structure.
    XSelectInput(display_, DefaultRootWindow(display_), StructureNotifyMask);
  }
  void TearDown() override {
    released_ = true;
    widget_.reset();
    bus_.Kill();
    service_.Stop();
    hand_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The widget on the display, its window found; with a private session bus when `bus`.
  std::string StartWidget(bool bus) {
    testsupport::Env env{{"VINDARO_AUDIO_OUTPUT", "pcm:" + (home_.Path() / "sound.wav").string()}};
    if (bus) {
      bus_ = testsupport::StartSessionBus(busAddress_);
      if (busAddress_.empty()) return {};
      env["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
    }
    widget_.emplace(*x_, testsupport::WidgetOptions{
                             .home = home_.Path(), .appdata = appdata_, .env = std::move(env)});
    const std::string window = widget_->WaitForWindow();
    if (!window.empty()) {
      window_ = std::stoul(window);
      g_ = x_->GeometryOf(window);
    }
    return window;
  }

  // Types `text` into the search field and sends it with Enter; true once the service has
  // the search and holds its answer.
  bool Search(const std::string& text) {
    hand_->Move(g_.x + 60, g_.y + 32);
    hand_->Click(1);
    Type(text);
    hand_->Key(XK_Return);
    return Eventually([&] { return asked_.load(); }, 20s);
  }
  void Type(const std::string& text) {
    testsupport::Run({"xdotool", "type", "--delay", "20", text}, {{"DISPLAY", x_->Display()}});
  }
  std::vector<std::string> Queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }

  Shot Capture(int left, int top, int width, int height) const {
    return {width, hand_->Pixels(g_.x + left, g_.y + top, width, height)};
  }
  Shot Look() const { return Capture(0, 0, g_.width, g_.height); }
  Shot Field() const {
    return Capture(kFieldLeft, kFieldTop, kFieldRight - kFieldLeft, kFieldBottom - kFieldTop);
  }
  // The widget once two looks in a row agree.
  Shot SettledLook() const {
    Shot last = Look();
    Eventually(
        [&] {
          Shot now = Look();
          const bool same = OutsideTheField(now) == OutsideTheField(last);
          last = std::move(now);
          return same;
        },
        5s, 100ms);
    return last;
  }

  // Sends the window manager's ping; whether the widget's reply came back at the root.
  bool Pinged(long stamp) {
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = window_;
    ping.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "_NET_WM_PING", False));
    ping.xclient.data.l[1] = stamp;
    ping.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(display_, window_, False, NoEventMask, &ping);
    XFlush(display_);
    return Eventually(
        [&] {
          while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == ClientMessage && e.xclient.window == DefaultRootWindow(display_) &&
                e.xclient.data.l[0] == ping.xclient.data.l[0] && e.xclient.data.l[1] == stamp)
              return true;
          }
          return false;
        },
        10s, 20ms);
  }
  // The window manager's close request, as a close button in a frame sends it.
  void AskToClose() {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &close);
    XFlush(display_);
  }
  bool Shown() const {
    const auto shown = x_->VisibleWindows("Vindaro");
    return shown.size() == 1 && std::stoul(shown[0]) == window_;
  }

  std::string Playerctl(const std::string& what) {
    auto out = testsupport::Run({"playerctl", "-p", "vindaro", what},
                                {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}})
                   .out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  testsupport::TempFolder home_{"searchout"};
  fs::path appdata_ = home_.Path() / "appdata";
  testsupport::HttpServer service_;
  std::mutex mutex_;
  std::vector<std::string> queries_;
  std::atomic<bool> asked_{false};     // the search reached the service
  std::atomic<bool> released_{false};  // the test let the answer go
  std::atomic<bool> dropped_{false};   // the widget gave up waiting
  std::atomic<bool> answered_{false};  // the whole answer went out
  std::atomic<bool> played_{false};    // the widget asked for the song it found
  std::optional<testsupport::DeviceInput> hand_;
  Display* display_ = nullptr;
  testsupport::Process bus_;
  std::string busAddress_;
  std::optional<testsupport::Widget> widget_;
  Window window_ = 0;
  testsupport::XServer::Geometry g_;
};

// Covered and uncovered while the search is out, the widget paints itself again; the window
// manager's ping and the desktop's question what plays are answered before the search is.
TEST_F(SearchOutDesktopTest, WhileASearchIsOutTheWindowRepaintsAndAnswersPingsAndReads) {
  ASSERT_FALSE(StartWidget(true).empty());
  ASSERT_TRUE(Eventually([&] { return Playerctl("status") == "Stopped"; }, 15s))
      << "the widget never joined the session bus";
  hand_->Move(g_.x + 60, g_.y + 32);
  hand_->Click(1);
  Type("slow song");
  const Shot before = SettledLook();
  hand_->Key(XK_Return);
  ASSERT_TRUE(Eventually([&] { return asked_.load(); }, 20s)) << "the search never came";

  // A window over the widget, then gone: what it showed must not stay behind.
  const Window root = DefaultRootWindow(display_);
  const Window cover = XCreateSimpleWindow(display_, root, g_.x - 10, g_.y - 10, g_.width + 20,
                                           g_.height + 20, 0, 0, 0xFF0000);
  XSetWindowAttributes unmanaged{};
  unmanaged.override_redirect = True;
  XChangeWindowAttributes(display_, cover, CWOverrideRedirect, &unmanaged);
  XMapRaised(display_, cover);
  XSync(display_, False);
  ASSERT_TRUE(Eventually(
      [&] {
        const auto covered = OutsideTheField(Look());
        return std::all_of(covered.begin(), covered.end(),
                           [](unsigned long p) { return p == 0xFF0000; });
      },
      5s))
      << "the cover never showed";
  XDestroyWindow(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(Eventually([&] { return OutsideTheField(Look()) == OutsideTheField(before); }, 10s))
      << "the widget did not paint itself again while the search was out";
  EXPECT_TRUE(Pinged(4242)) << "no answer to the window manager's ping";
  EXPECT_EQ(Playerctl("status"), "Stopped");
  EXPECT_FALSE(dropped_) << "the widget gave up on the search before the checks were done";
  EXPECT_FALSE(played_) << "the search was answered before the checks were done";

  released_ = true;
  EXPECT_TRUE(Eventually([&] { return played_.load(); }, 20s)) << "the answer was not taken";
  EXPECT_EQ(Queries(), std::vector<std::string>{"slow song -vevo"});
  EXPECT_TRUE(widget_->Running());
}

// Keys typed while the search is out stay out of the field until the answer has come; then
// they are all there, in the order typed.
TEST_F(SearchOutDesktopTest, KeysTypedDuringASearchReachTheFieldAfterItInOrder) {
  ASSERT_FALSE(StartWidget(false).empty());
  ASSERT_TRUE(Search("slow song")) << "the search never came";
  SettledLook();
  const Shot field = Field();
  Type(" and more");
  // The ping comes after the keys: answered, the widget has read past them.
  ASSERT_TRUE(Pinged(1)) << "no answer to the window manager's ping";
  // At most the text cursor, one narrow column, blinks; typed letters would change more.
  const auto changed = ColumnsThatDiffer(field, Field());
  EXPECT_LE(changed.size(), 2u) << "the field changed while the search was out";
  EXPECT_FALSE(played_);

  released_ = true;
  ASSERT_TRUE(Eventually([&] { return played_.load(); }, 20s)) << "the answer was not taken";
  // Read the way a user would: select all and copy.
  testsupport::Run({"xdotool", "key", "ctrl+a", "ctrl+c"}, {{"DISPLAY", x_->Display()}});
  std::string pasted;
  Eventually(
      [&] {
        pasted = testsupport::Run({"xclip", "-o", "-selection", "clipboard"},
                                  {{"DISPLAY", x_->Display()}})
                     .out;
        return pasted == "slow song and more";
      },
      10s, 100ms);
  EXPECT_EQ(pasted, "slow song and more");
  EXPECT_EQ(Queries(), std::vector<std::string>{"slow song -vevo"});
}

// A click on the hide button while the search is out hides the widget only once the answer
// has come.
TEST_F(SearchOutDesktopTest, AClickOnHideDuringASearchHidesTheWidgetAfterIt) {
  ASSERT_FALSE(StartWidget(false).empty());
  ASSERT_TRUE(Search("slow song")) << "the search never came";
  hand_->Move(g_.x + kHideX, g_.y + kHideY);
  hand_->Click(1);
  ASSERT_TRUE(Pinged(2)) << "no answer to the window manager's ping";
  EXPECT_TRUE(Shown()) << "the click acted while the search was out";
  EXPECT_FALSE(answered_);

  released_ = true;
  EXPECT_TRUE(Eventually([&] { return !Shown(); }, 20s)) << "the click was lost";
  EXPECT_TRUE(answered_);
  EXPECT_TRUE(Eventually([&] { return played_.load(); }, 20s)) << "the answer was not taken";
}

// The window manager's close request while the search is out: the widget takes the answer,
// then ends as it would for any close, cleanly.
TEST_F(SearchOutDesktopTest, ACloseRequestDuringASearchEndsTheWidgetAfterIt) {
  ASSERT_FALSE(StartWidget(false).empty());
  ASSERT_TRUE(Search("slow song")) << "the search never came";
  AskToClose();
  ASSERT_TRUE(Pinged(3)) << "no answer to the window manager's ping";
  EXPECT_TRUE(widget_->Running()) << "the widget ended while the search was out";
  EXPECT_TRUE(Shown());
  EXPECT_FALSE(answered_);

  released_ = true;
  const auto code = widget_->Wait(20s);
  ASSERT_TRUE(code.has_value()) << "still running after the answer and the close request";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(answered_) << "the widget ended before the answer came";
  const fs::path lock = home_.Path() / "run" / "vindaro";
  EXPECT_FALSE(fs::exists(lock / "instance.lock"));
  EXPECT_FALSE(fs::exists(lock / "VindaroRun"));
}

}  // namespace
