// Words as the service matches them, and text as it sends it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "songs/library/Ranking.h"
#include "songs/library/Text.h"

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
      {"Кино Группа", {"кино", "группа"}},  // other scripts fold too (below)
      {"ab\xFF"
       "cd\xC3",
       {"ab", "cd"}},  // broken UTF-8 separates
      {"", {}},
      {"--- ...", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(songs::FoldWords(c.text), c.words) << c.text;
}

// Unicode's case folding and accent removal, in the scripts a library may hold.
TEST(FoldWordsTest, EveryScriptFoldsByUnicodesRules) {
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"БЕЛЫЕ РОЗЫ Ёлка", {"белые", "розы", "елка"}},
      {"ΩΡΑΊΑ Ωραία Σίσυφος", {"ωραια", "ωραια", "σισυφοσ"}},  // final sigma too
      {"Sơn Tùng M-TP Đen Vâu", {"son", "tung", "m", "tp", "den", "vau"}},
      {"Straße STRASSE GROẞE", {"strasse", "strasse", "grosse"}},
      // Turkish: both i's are "i" (Text.cpp says why).
      {"İstanbul ISTANBUL ılık IŞIK Işık", {"istanbul", "istanbul", "ilik", "isik", "isik"}},
      {"\xEF\xAC\x81ne \xEF\xBC\xA1\xEF\xBC\xA2\xEF\xBC\xA3 x\xC2\xB2",
       {"fine", "abc", "x2"}},                 // ligature, full-width letters, superscript
      {"soft\xC2\xADhyphen", {"softhyphen"}},  // invisible characters go
      {"ガ が 한국 हिन्दी",
       {"ガ", "が", "한국", "हिनदी"}},  // kana keep their voicing, Hangul stays whole
      {"Hawai\xCA\xBBi Don\xCA\xBCt", {"hawaiʻi", "dont"}},
      {"Sơn Tùng", songs::FoldWords("So\xCC\x9Bn Tu\xCC\x80ng")},  // composed as decomposed
  };
  for (const auto& c : cases) EXPECT_EQ(songs::FoldWords(c.text), c.words) << c.text;
}

// The service folds on several threads at once. Letters spelt in ASCII are spelt once and
// kept; these appear in no other test, so the threads race to spell them first.
TEST(FoldWordsTest, FoldsTheSameOnManyThreads) {
  const struct {
    std::string text;
    Words words;
  } cases[] = {
      {"Fjørd Đorđe", {"fjord", "dorde"}},
      {"Ŋƀǥ ȼɨ", {"nbg", "ci"}},
      {"Ðóttir Œil", {"dottir", "oeil"}},
      {"IŞIKLI ılıklık", {"isikli", "iliklik"}},
      {"ДОЖДЬ", {"дождь"}},
      {"plain words", {"plain", "words"}},
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 300; ++round)
        for (const auto& c : cases)
          if (songs::FoldWords(c.text) != c.words) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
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
