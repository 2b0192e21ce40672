#include "search/SearchAnswer.h"

#include <gtest/gtest.h>

#include "app/WebOrigins.h"

namespace {

struct IdCase {
  const char* name;
  std::string line;
  std::optional<std::string> id;
};

class CutVideoIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(CutVideoIdTest, CutsBetweenTheMarkers) {
  EXPECT_EQ(CutVideoId(GetParam().line, "127.0.0.1:47800"), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CutVideoIdTest,
    ::testing::Values(
        IdCase{"plain", "<link href='http://127.0.0.1:47800/watch?v=abc123&amp;feature=x'/>",
               "abc123"},
        IdCase{"other_case", "HTTP://127.0.0.1:47800/WATCH?V=AbC&AMP;FEATURE=youtube", "AbC"},
        IdCase{"first_of_several",
               "127.0.0.1:47800/watch?v=one&amp;feature 127.0.0.1:47800/watch?v=two&amp;feature",
               "one"},
        IdCase{"empty_id", "127.0.0.1:47800/watch?v=&amp;feature", ""},
        IdCase{"no_start", "<?xml version='1.0' encoding='UTF-8'?>", std::nullopt},
        IdCase{"no_end", "127.0.0.1:47800/watch?v=abc&feature=x", std::nullopt},
        IdCase{"end_only_before_start", "&amp;feature 127.0.0.1:47800/watch?v=abc", std::nullopt},
        IdCase{"other_domain", "example.org/watch?v=abc&amp;feature", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutVideoId, EndMarkerInsideTheStartMarkerGivesNoId) {
  // A domain that itself holds the end marker: the end is found before the id begins.
  EXPECT_EQ(CutVideoId("x&amp;feature/watch?v=abc", "x&amp;feature"), std::nullopt);
}

TEST(SearchUrl, TextGoesInAsTyped) {
  EXPECT_EQ(SearchUrl("http://127.0.0.1:9000", "rock & roll"),
            "http://127.0.0.1:9000/feeds/api/videos?max-results=1&format=5&q=rock & roll+-vevo");
  EXPECT_EQ(SearchUrl("http://h", ""), "http://h/feeds/api/videos?max-results=1&format=5&q=+-vevo");
}

TEST(WebConfig, KnownNamesOverrideTheDefaults) {
  WebOrigins o;
  ApplyWebConfig(
      "SearchApiOrigin=http://127.0.0.1:9000\r\n"
      "# a comment\r\n"
      "  VideoSiteOrigin = https://127.0.0.1:9001  \n"
      "VideoSiteDomain=127.0.0.1:9001\n"
      "Unknown=http://x\n"
      "siteorigin=http://wrong-case\n",
      o);
  EXPECT_EQ(o.SearchApiOrigin, "http://127.0.0.1:9000");
  EXPECT_EQ(o.VideoSiteOrigin, "https://127.0.0.1:9001");
  EXPECT_EQ(o.VideoSiteDomain, "127.0.0.1:9001");
  EXPECT_EQ(o.SiteOrigin, WebOrigins{}.SiteOrigin);
}

TEST(WebConfig, OnlyWebAddressesAreTaken) {
  WebOrigins o;
  ApplyWebConfig(
      "SearchApiOrigin=file:///etc\n"
      "VideoSiteOrigin=javascript:alert(1)\n"
      "SiteOrigin=http://\n"
      "VideoSiteDomain=\n",
      o);
  const WebOrigins defaults;
  EXPECT_EQ(o.SearchApiOrigin, defaults.SearchApiOrigin);
  EXPECT_EQ(o.VideoSiteOrigin, defaults.VideoSiteOrigin);
  EXPECT_EQ(o.SiteOrigin, defaults.SiteOrigin);
  EXPECT_EQ(o.VideoSiteDomain, defaults.VideoSiteDomain);
}

TEST(WebConfig, MissingFileKeepsTheDefaults) {
  const WebOrigins o = LoadWebOrigins("/nonexistent/web.cfg");
  EXPECT_EQ(o.SearchApiOrigin, "http://127.0.0.1:47800");
  EXPECT_EQ(o.VideoSiteDomain, "127.0.0.1:47800");
}

}  // namespace
