#include "platform/desktop/DesktopRules.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::desktop;

TEST(EscapeSpaces, OnlySpacesChange) {
  EXPECT_EQ(EscapeSpaces("http://h/a b?q=c d&e=f g"), "http://h/a%20b?q=c+d&e=f+g");
  EXPECT_EQ(EscapeSpaces("http://h/?q=%41+&x=ü"), "http://h/?q=%41+&x=ü");
  EXPECT_EQ(EscapeSpaces(""), "");
}

TEST(RuntimeFolderFor, OnlyAnAbsoluteRuntimeDirIsUsed) {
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

}  // namespace
