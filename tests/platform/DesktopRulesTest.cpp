#include "platform/desktop/session/DesktopRules.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::desktop;

TEST(EscapeSpaces, OnlySpacesChange) {
  // The question mark decides the form: a space before it becomes %20, one after it becomes a
  // plus. Escapes, plus signs and non-ASCII letters already there stay, so nothing is escaped
  // twice.
  EXPECT_EQ(EscapeSpaces("http://h/a b?q=c d&e=f g"), "http://h/a%20b?q=c+d&e=f+g");
  EXPECT_EQ(EscapeSpaces("http://h/?q=%41+&x=ü"), "http://h/?q=%41+&x=ü");
  EXPECT_EQ(EscapeSpaces(""), "");
}

TEST(RuntimeFolderFor, OnlyAnAbsoluteRuntimeDirIsUsed) {
  // The user id matters only in the fallback, where it keeps the folders of different users in the
  // shared /tmp apart.
  EXPECT_EQ(RuntimeFolderFor("/run/user/1000", 1000), "/run/user/1000/vindaro");
  EXPECT_EQ(RuntimeFolderFor(nullptr, 1000), "/tmp/vindaro-1000");
  EXPECT_EQ(RuntimeFolderFor("", 7), "/tmp/vindaro-7");
  EXPECT_EQ(RuntimeFolderFor("relative/run", 7), "/tmp/vindaro-7");
}

struct ConfigCase {
  const char* name;
  const char* xdgConfigHome;
  const char* home;
  const char* accountHome;
  const char* folder;
};

class ConfigFolderForTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigFolderForTest, XdgThenHomeThenAccount) {
  const auto& c = GetParam();
  EXPECT_EQ(ConfigFolderFor(c.xdgConfigHome, c.home, c.accountHome), c.folder);
}

// The first usable source wins. XDG_CONFIG_HOME is taken as it is, but only if absolute; a home
// folder gets .config added, without doubling a slash at its end. With no source at all the result
// is still an absolute path, /.config.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFolderForTest,
    ::testing::Values(
        ConfigCase{"xdg", "/x/conf", "/home/u", "/home/a", "/x/conf"},
        ConfigCase{"relative_xdg_ignored", "conf", "/home/u", nullptr, "/home/u/.config"},
        ConfigCase{"home", nullptr, "/home/u", "/home/a", "/home/u/.config"},
        ConfigCase{"home_with_slash", nullptr, "/home/u/", nullptr, "/home/u/.config"},
        ConfigCase{"empty_home_uses_account", "", "", "/home/a", "/home/a/.config"},
        ConfigCase{"nothing_at_all", nullptr, nullptr, nullptr, "/.config"}),
    [](const auto& info) { return std::string(info.param.name); });

struct XWaylandCase {
  const char* name;
  SessionKind session;
  bool useXWayland;
};

// Named in test listings by its name alone.
void PrintTo(const XWaylandCase& c, std::ostream* os) {
  *os << c.name;
}

class UseXWaylandTest : public ::testing::TestWithParam<XWaylandCase> {};

// Either Wayland sign is enough, even in a tty session, but an X display must also be there to
// connect to. A platform chosen by variable or argument turns the rule off, even when the choice
// is xcb.
TEST_P(UseXWaylandTest, OnlyAWaylandSessionWithAnXDisplayAndNoChoiceOfTheUsers) {
  EXPECT_EQ(UseXWayland(GetParam().session), GetParam().useXWayland);
}

// Fields: XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY, QT_QPA_PLATFORM, -platform given.
INSTANTIATE_TEST_SUITE_P(
    Cases, UseXWaylandTest,
    ::testing::Values(
        XWaylandCase{"x11_session", {"x11", nullptr, ":0", nullptr, false}, false},
        XWaylandCase{"nothing_set", {nullptr, nullptr, ":0", nullptr, false}, false},
        XWaylandCase{"wayland_session_type", {"wayland", nullptr, ":0", nullptr, false}, true},
        XWaylandCase{"wayland_display_only", {nullptr, "wayland-0", ":0", nullptr, false}, true},
        XWaylandCase{"both", {"wayland", "wayland-0", ":0", nullptr, false}, true},
        XWaylandCase{
            "tty_session_with_wayland_display", {"tty", "wayland-1", ":1", nullptr, false}, true},
        XWaylandCase{"empty_wayland_display", {"x11", "", ":0", nullptr, false}, false},
        XWaylandCase{"user_chose_wayland", {"wayland", "wayland-0", ":0", "wayland", false}, false},
        XWaylandCase{"user_chose_xcb", {"wayland", "wayland-0", ":0", "xcb", false}, false},
        XWaylandCase{
            "empty_platform_is_no_choice", {"wayland", "wayland-0", ":0", "", false}, true},
        XWaylandCase{"platform_argument", {"wayland", "wayland-0", ":0", nullptr, true}, false},
        XWaylandCase{"no_x_display", {"wayland", "wayland-0", nullptr, nullptr, false}, false},
        XWaylandCase{"empty_x_display", {"wayland", "wayland-0", "", nullptr, false}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A session is Wayland whatever platform the user chose for the widget: its pointer and its
// windows' places are the compositor's either way.
TEST(IsWaylandSessionTest, ByTheSessionTypeOrAWaylandDisplayAlone) {
  struct Case {
    SessionKind session;
    bool wayland;
  };
  const Case cases[] = {
      {{"x11", nullptr, ":0", nullptr, false}, false},
      {{nullptr, nullptr, ":0", nullptr, false}, false},
      {{"x11", "", ":0", nullptr, false}, false},
      {{"wayland", nullptr, ":0", nullptr, false}, true},
      {{nullptr, "wayland-0", nullptr, nullptr, false}, true},
      {{"wayland", "wayland-0", ":0", "xcb", false}, true},
      {{"wayland", "wayland-0", ":0", "wayland", true}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsWaylandSession(c.session), c.wayland)
        << (c.session.xdgSessionType ? c.session.xdgSessionType : "(unset)") << " / "
        << (c.session.waylandDisplay ? c.session.waylandDisplay : "(unset)");
}

// The portal's handles name the caller's connection as the portal documents it; a wrong one
// would listen where no answer ever comes.
TEST(PortalHandleTest, TheUniqueNameWithoutItsColonAndWithUnderscoresForDots) {
  EXPECT_EQ(PortalHandle("request", ":1.42", "vindaro_show"),
            "/org/freedesktop/portal/desktop/request/1_42/vindaro_show");
  EXPECT_EQ(PortalHandle("session", ":1.2.3", "t"),
            "/org/freedesktop/portal/desktop/session/1_2_3/t");
  EXPECT_EQ(PortalHandle("request", "1.7", "t"), "/org/freedesktop/portal/desktop/request/1_7/t");
}

// What a portal hands back as a handle is used as a path only when it is one.
TEST(IsObjectPathTest, OnlyWellFormedPaths) {
  for (const char* path :
       {"/", "/org/freedesktop/portal/desktop/session/1_42/vindaro_show", "/a", "/A_9/b"})
    EXPECT_TRUE(IsObjectPath(path)) << path;
  for (const char* path : {"", "org/x", "/a/", "//a", "/a//b", "/a-b", "/a.b", "/ä", "/a b"})
    EXPECT_FALSE(IsObjectPath(path)) << path;
}

// A menu opened from a tray at an edge opens away from the edge and never leaves the screen:
// the tray's point is its corner nearest the tray.
TEST(MenuAtTest, AwayFromTheEdgesAndOnTheScreen) {
  const Box screen{0, 0, 1024, 768};
  struct Case {
    int x, y;
    Box menu;
  };
  const Case cases[] = {
      {100, 100, {100, 100, 120, 90}},   // room below and right
      {1012, 756, {892, 666, 120, 90}},  // a tray at the bottom right: up and left
      {1012, 10, {892, 10, 120, 90}},    // a bar at the top right: down and left
      {10, 756, {10, 666, 120, 90}},     // bottom left: up
      {-50, -50, {0, 0, 120, 90}},       // off the screen: onto it
      {60, 700, {60, 610, 120, 90}},     // too low to open down
  };
  for (const Case& c : cases)
    EXPECT_EQ(MenuAt(c.x, c.y, 120, 90, screen), c.menu) << c.x << "," << c.y;
  // A menu larger than the screen keeps its start on it.
  EXPECT_EQ(MenuAt(500, 500, 2000, 90, screen), (Box{0, 500, 2000, 90}));
  // A screen that is not the first: its own edges.
  EXPECT_EQ(MenuAt(2040, 1070, 120, 90, Box{1024, 0, 1024, 1080}), (Box{1920, 980, 120, 90}));
}

}  // namespace
