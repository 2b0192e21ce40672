// The desktop portal's global shortcut that shows the widget, over a private session bus with a
// stand-in portal (fake-desktop --portal), the widget on a private Xvfb display in a session
// that calls itself Wayland (it then runs on X11 as through XWayland, and no compositor is
// needed), or a plain X11 one.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Process;

namespace {

std::string ReadText(const fs::path& file) {
  return platform::ReadWholeFile(file).value_or("");
}

// The lines of `text` that hold `part`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) out.push_back(line);
  return out;
}

constexpr const char* kSaid = "vindaro.session: global shortcut: ";

class ShortcutDesktopTest : public testsupport::DisplaySuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    bus_ = testsupport::StartSessionBus(busAddress_);
    ASSERT_FALSE(busAddress_.empty()) << "dbus-daemon did not start";
  }
  void TearDown() override {
    started_.clear();
    portal_.Kill();
    bus_.Kill();
  }

  // The stand-in portal on our bus, answering as `answer` says.
  void StartPortal(const std::string& answer) {
    portal_ = Process::Start({FAKE_DESKTOP, "--portal=" + answer, record_.string()},
                             {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
    ASSERT_TRUE(Eventually([&] { return fs::exists(record_); }, 10s)) << "no stand-in portal";
  }
  // The widget with its diagnostics, in a Wayland session or a plain X11 one; the first start's
  // standard error goes to err.txt.
  testsupport::Widget& Launch(bool wayland) {
    testsupport::Env env{{"DBUS_SESSION_BUS_ADDRESS", busAddress_}, {"QT_QPA_PLATFORM", ""}};
    if (wayland) {
      env["XDG_SESSION_TYPE"] = "wayland";
      env["WAYLAND_DISPLAY"] = "wayland-vindaro-test";  // no compositor: only X11 can work here
    }
    const bool first = started_.empty();
    return started_.emplace_back(
        *x_, testsupport::WidgetOptions{.home = home_.Path(),
                                        .env = env,
                                        .args = {"--verbose"},
                                        .stderrFile = err_.string() + (first ? "" : ".again")});
  }
  bool Shown() const { return !x_->VisibleWindows("Vindaro").empty(); }
  void X(const std::vector<std::string>& argv) const {
    testsupport::Run(argv, {{"DISPLAY", x_->Display()}});
  }
  // The close button hides the widget.
  void HideWithItsButton(const std::string& window) {
    const auto g = x_->GeometryOf(window);
    X({"xdotool", "mousemove", std::to_string(g.x + 204), std::to_string(g.y + 17), "sleep", "0.1",
       "click", "1"});
  }
  // The stand-in portal says the shortcut `id` was pressed, in our session (or in `session`).
  void Press(const std::string& id, const std::string& session = "") {
    const auto out = testsupport::Run(
        {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
         "/org/freedesktop/portal/desktop", "org.vindaro.FakePortal.Activate", "string:" + id,
         "string:" + session},
        {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
    ASSERT_EQ(out.exitCode, 0) << out.out;
  }
  // Waits until the diagnostics have said what became of the shortcut; all they said.
  std::string AwaitSaid() const {
    std::string text;
    Eventually([&] { return (text = ReadText(err_)).find(kSaid) != std::string::npos; }, 15s);
    return text;
  }

  testsupport::TempFolder home_{"shortcut"};
  fs::path record_ = home_.Path() / "portal.txt";
  fs::path err_ = home_.Path() / "err.txt";
  Process bus_;
  Process portal_;
  std::string busAddress_;
  std::deque<testsupport::Widget> started_;  // deque: references stay valid as it grows
};

// The widget asks for one shortcut under its own name, with its id, what it does and a key
// to suggest; pressed, it brings the hidden widget back where it was (moved away from the
// centre first), and a press of another shortcut or in another session does not.
TEST_F(ShortcutDesktopTest, ThePortalsShortcutShowsTheHiddenWidgetWhereItWas) {
  StartPortal("ok");
  Launch(true);
  const std::string window = started_.front().WaitForWindow();
  ASSERT_FALSE(window.empty());
  const std::string said = AwaitSaid();
  EXPECT_EQ(LinesWith(said, kSaid),
            std::vector<std::string>{std::string(kSaid) + "Super+Alt+V shows the widget"})
      << said;
  EXPECT_EQ(ReadText(record_),
            "register|vindaro\n"
            "session|vindaro_session|vindaro_show\n"
            "bind|ours|show|Show Vindaro|LOGO+ALT+v\n");

  X({"xdotool", "windowmove", window, "100", "150"});
  ASSERT_TRUE(Eventually([&] { return x_->GeometryOf(window).x == 100; }, 5s));
  HideWithItsButton(window);
  ASSERT_TRUE(Eventually([&] { return !Shown(); }, 10s)) << "the close button did not hide it";

  Press("other");
  Press("show", "/org/freedesktop/portal/desktop/session/1_999/someone_else");
  std::this_thread::sleep_for(500ms);  // what those would have done is done
  EXPECT_FALSE(Shown()) << "shown by a press not ours";

  Press("show");
  ASSERT_TRUE(Eventually([&] { return Shown(); }, 10s)) << "the shortcut did not show the widget";
  const auto g = x_->GeometryOf(window);
  EXPECT_EQ(g.x, 100);
  EXPECT_EQ(g.y, 150);
  EXPECT_TRUE(started_.front().Running());
}

// Whatever the portal answers, or without one, the widget says once what became of the
// shortcut and goes on: it hides and a second start shows it again. On plain X11, where the
// circle can be drawn anywhere, the portal is not asked at all.
struct PortalCase {
  const char* name;
  const char* answer;  // the stand-in's, or none at all when empty
  bool wayland;
  const char* said;  // the one line, after "global shortcut: "; none when null
};

void PrintTo(const PortalCase& c, std::ostream* os) {
  *os << c.name;
}

class PortalAnswers : public ShortcutDesktopTest,
                      public ::testing::WithParamInterface<PortalCase> {};

TEST_P(PortalAnswers, TheWidgetSaysSoOnceAndASecondStartStillShowsIt) {
  const PortalCase& c = GetParam();
  if (*c.answer != '\0') StartPortal(c.answer);
  testsupport::Widget& first = Launch(c.wayland);
  const std::string window = first.WaitForWindow();
  ASSERT_FALSE(window.empty());
  if (c.said != nullptr) {
    const std::string said = AwaitSaid();
    EXPECT_EQ(LinesWith(said, kSaid), std::vector<std::string>{std::string(kSaid) + c.said})
        << said;
  }
  HideWithItsButton(window);
  ASSERT_TRUE(Eventually([&] { return !Shown(); }, 10s)) << "the close button did not hide it";
  if (*c.answer != '\0' && c.wayland) {
    Press("show");
    std::this_thread::sleep_for(500ms);  // what it would have done is done
    EXPECT_FALSE(Shown()) << "shown by a shortcut that was never bound";
  }

  testsupport::Widget& second = Launch(c.wayland);
  EXPECT_EQ(second.Wait(10s), std::optional<int>(0));
  EXPECT_TRUE(Eventually([&] { return Shown(); }, 10s)) << "the second start did not show it";
  EXPECT_TRUE(first.Running());
  if (c.said == nullptr) {
    EXPECT_EQ(ReadText(record_), "") << "the portal was asked";
    EXPECT_EQ(LinesWith(ReadText(err_), kSaid).size(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalAnswers,
    ::testing::Values(
        PortalCase{"plain_x11", "ok", false, nullptr},
        PortalCase{"no_portal", "", true,
                   "the desktop portal has none (org.freedesktop.DBus.Error.ServiceUnknown); a key "
                   "bound to vindaro shows the widget"},
        PortalCase{"no_global_shortcuts", "none", true,
                   "the desktop portal has none (org.freedesktop.DBus.Error.InvalidArgs); a key "
                   "bound to vindaro shows the widget"},
        PortalCase{"session_refused", "error", true,
                   "refused by the desktop portal (org.freedesktop.portal.Error.NotAllowed)"},
        PortalCase{"session_failed", "failed", true, "the session was not made (answer 2)"},
        PortalCase{"binding_declined", "declined", true, "the binding was declined (answer 1)"},
        PortalCase{"out_of_form", "nonsense", true,
                   "the desktop portal answered out of form for the session; not used"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
