// Words as the service matches them, and text as it sends it.
#include <gtest/gtest.h>

#include "songs/Ranking.h"
#include "songs/Text.h"

using Words = std::vector<std::string>;

TEST(FoldWordsTest, LowerCaseWordsWithoutAccents) {
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"Blue Harbour", {"blue", "harbour"}},
      {"  MORNING   tram\t", {"morning", "tram"}},
      {"Björk", {"bjork"}},
      {"ÀÉÎÕÜ àéîõü Çç Ññ Ýÿ", {"aeiou", "aeiou", "cc", "nn", "yy"}},
      {"Straße Æsir Œuvre Øre Þing", {"strasse", "aesir", "oeuvre", "ore", "thing"}},
      {"Łódź Dvořák Čapek Ğü Şıř Ħŧ Ĳssel",
       {"lodz", "dvorak", "capek", "gu", "sir", "ht", "ijssel"}},
      {"Bjo\xCC\x88rk", {"bjork"}},  // o + combining diaeresis, as decomposed file names have it
      {"Don't Stop", {"dont", "stop"}},
      {"Don\xE2\x80\x99t", {"dont"}},  // typographic apostrophe
      {"AC/DC - Back_in.Black (1980)", {"ac", "dc", "back", "in", "black", "1980"}},
      {"3×4 ÷ 2", {"3", "4", "2"}},
      {"a\xC2\xA0"
       "b«c»",
       {"a", "b", "c"}},                    // no-break space, guillemets
      {"Кино Группа", {"Кино", "Группа"}},  // other scripts stay as written
      {"ab\xFF"
       "cd\xC3",
       {"ab", "cd"}},  // broken UTF-8 separates
      {"", {}},
      {"--- ...", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(songs::FoldWords(c.text), c.words) << c.text;
}

TEST(EscapeMarkupTest, SafeInMarkupAndOnOneLine) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"Tom & Jerry's <\"Song\">", "Tom &amp; Jerry&#39;s &lt;&quot;Song&quot;&gt;"},
      {"one\r\ntwo", "one&#13;\ntwo"},
      {"bell\a tab\t nul", "bell tab\t nul"},
      {"ok \xC3\xA9 bad \xC3(", "ok \xC3\xA9 bad \xEF\xBF\xBD("},
  };
  for (const auto& c : cases) EXPECT_EQ(songs::EscapeMarkup(c.text), c.escaped) << c.text;
  EXPECT_EQ(songs::EscapeMarkup(std::string("a\0b", 3)), "ab");
}

TEST(ParseQueryTest, WordsAndExclusions) {
  const struct {
    std::string text;
    Words words, excluded;
  } cases[] = {
      {"blue harbour -vevo", {"blue", "harbour"}, {"vevo"}},
      {"Jay-Z -LIVE", {"jay", "z"}, {"live"}},
      {"- lonely dash", {"lonely", "dash"}, {}},
      {"-Ärger -rock-pop", {}, {"arger", "rock", "pop"}},
      {"  ", {}, {}},
  };
  for (const auto& c : cases) {
    const auto q = songs::ParseQuery(c.text);
    EXPECT_EQ(q.words, c.words) << c.text;
    EXPECT_EQ(q.excluded, c.excluded) << c.text;
  }
}
