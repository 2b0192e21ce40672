// Searches in many scripts over real HTTP: the query as the widget encodes it, folded by the
// same rules as the library's tags and file names.
#include <gtest/gtest.h>

#include <string_view>

#include "search/SearchAnswer.h"  // the widget's own encoding of a search
#include "tests/songs/SongsSupport.h"

using songstest::MakeSong;
using songstest::TempFolder;
using songstest::Titles;
using Strings = std::vector<std::string>;

namespace {

// "Nơi Này Có Anh" decomposed, as file names copied from some systems are.
const std::string kDecomposedName = "No\xCC\x9Bi Na\xCC\x80y Co\xCC\x81 Anh";

}  // namespace

class FoldedSearchTest : public songstest::LibrarySuite {
 protected:
  static void SetUpTestSuite() {
    StartLibrary("folded", [](const TempFolder& l) {
      MakeSong(l / "ru/1.wav", {"БЕЛЫЕ РОЗЫ", "Ласковый май", "Розовый вечер"});
      MakeSong(l / "ru/2.wav", {"Белая ночь", "Форум", "Ночные огни"});
      MakeSong(l / "ru/3.wav", {"Ёлочка", "Детский хор", "Зима"});
      MakeSong(l / "el/1.wav", {"Ωραία Ελλάδα", "Νίκος", "Καλοκαίρι"});
      MakeSong(l / "el/2.wav", {"ΣΊΣΥΦΟΣ", "Θάλασσα", "Βράχος"});
      MakeSong(l / "vi/1.wav", {"Lạc Trôi", "Sơn Tùng M-TP", "Sky Tour"});
      MakeSong(l / "vi/2.wav", {"Đi Để Trở Về", "Soobin Hoàng Sơn", ""});
      MakeSong(l / ("vi/" + kDecomposedName + ".wav"));
      MakeSong(l / "de/1.wav", {"Straße der Träume", "Nachtwind", "Unterwegs"});
      MakeSong(l / "de/2.wav", {"Grosse Freiheit", "Hafenlichter", "STRASSENMUSIK"});
      MakeSong(l / "tr/1.wav", {"İstanbul Hatırası", "Deniz Yıldızı", ""});
      MakeSong(l / "tr/2.wav", {"Işıklar", "ILIK RÜZGÂR", ""});
      MakeSong(l / "tr/3.wav", {"Kır Çiçekleri", "Bozkır", ""});
      MakeSong(l / "tr/4.wav", {"Kirli Sokaklar", "Yağmur", ""});
      MakeSong(l / "en/1.wav", {"Simon & Garfunkel", "Folk Duo", ""});
      MakeSong(l / "en/2.wav", {"Simon & Garfunkel Tribute", "vevo", ""});
      MakeSong(l / "en/3.wav", {"Waltz in C# Minor", "Chopin Players", ""});
      MakeSong(l / "en/4.wav", {"100% Pure Love", "Club Mix", ""});
      MakeSong(l / "en/5.wav", {"AC/DC Highway", "Tribute Band", ""});
      MakeSong(l / "en/6.wav", {"Halo", "Beyoncé", ""});
    });
  }
};

TEST_F(FoldedSearchTest, CaseAndAccentsAreIgnoredInEveryScript) {
  const struct {
    std::string typed;
    Strings titles;
  } cases[] = {
      // Cyrillic
      {"белые", {"БЕЛЫЕ РОЗЫ"}},
      {"Белые РОЗЫ", {"БЕЛЫЕ РОЗЫ"}},
      {"бел", {"БЕЛЫЕ РОЗЫ", "Белая ночь"}},  // equal beginnings in path order
      {"елочка", {"Ёлочка"}},
      {"ЁЛОЧКА", {"Ёлочка"}},
      {"belye", {}},  // scripts are not spelt into each other
      // Greek: tonos, capitals, final sigma
      {"ωραία", {"Ωραία Ελλάδα"}},
      {"ΩΡΑΙΑ ελλαδα", {"Ωραία Ελλάδα"}},
      {"σίσυφος", {"ΣΊΣΥΦΟΣ"}},
      {"θαλασσα", {"ΣΊΣΥΦΟΣ"}},  // artist
      // Vietnamese: stacked tone marks, đ
      {"son tung", {"Lạc Trôi"}},
      {"sơn", {"Lạc Trôi", "Đi Để Trở Về"}},  // first artist word before third
      {"lac troi", {"Lạc Trôi"}},
      {"di de tro ve", {"Đi Để Trở Về"}},
      {"noi nay co anh", {kDecomposedName}},
      {"Nơi Này", {kDecomposedName}},  // composed query, decomposed file name
      // German ß, ẞ and ss are one
      {"strasse", {"Straße der Träume", "Grosse Freiheit"}},  // title before album
      {"STRAẞE", {"Straße der Träume", "Grosse Freiheit"}},
      {"große freiheit", {"Grosse Freiheit"}},
      {"strasse der traume", {"Straße der Träume"}},
      // Turkish: dotted İ and dotless ı both fold to i
      {"istanbul", {"İstanbul Hatırası"}},
      {"İSTANBUL", {"İstanbul Hatırası"}},
      {"ISTANBUL hatirasi", {"İstanbul Hatırası"}},
      {"isiklar", {"Işıklar"}},
      {"IŞIKLAR", {"Işıklar"}},
      {"ılık", {"Işıklar"}},                         // artist ILIK
      {"kır", {"Kır Çiçekleri", "Kirli Sokaklar"}},  // the cost: kır and kir meet
      {"kir", {"Kır Çiçekleri", "Kirli Sokaklar"}},  // whole word before beginning
      {"yagmur", {"Kirli Sokaklar"}},                // ğ
  };
  for (const auto& c : cases)
    EXPECT_EQ(Titles(service_->Search(EncodeQueryValue(c.typed))), c.titles) << c.typed;
}

// The widget encodes the search text; the HTTP layer decodes it before the service reads it. Read
// undecoded, each of these would hold a word ("26", "23", "25", "2bdc", "c3") that no song has.
TEST_F(FoldedSearchTest, PercentEncodedQueriesAreDecoded) {
  const struct {
    std::string q;
    Strings titles;
  } cases[] = {
      {"Simon+%26+Garfunkel+-vevo", {"Simon & Garfunkel"}},
      {"Simon+%26+Garfunkel", {"Simon & Garfunkel", "Simon & Garfunkel Tribute"}},
      {"C%23+minor", {"Waltz in C# Minor"}},
      {"100%25", {"100% Pure Love"}},
      // '+' separates words like '/' does: "AC+DC" finds "AC/DC".
      {"AC%2BDC", {"AC/DC Highway"}},
      {"Beyonc%C3%A9", {"Halo"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Titles(service_->Search(c.q)), c.titles) << c.q;
  EXPECT_EQ(EncodeQueryValue("Simon & Garfunkel -vevo"), "Simon+%26+Garfunkel+-vevo");
}
