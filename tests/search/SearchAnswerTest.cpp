/*
 * Checks, on literal strings, how a search request is built and how the feed that answers it is
 * read: the video id, then the first entry's title, artist, length and picture, and the cause of a
 * failure. Most tests are tables, where a row holds a name, an input and the expected result, and
 * one short body compares the two. An empty optional means nothing usable was found, which callers
 * can tell apart from an empty string. Two tests also cover the settings text that overrides the
 * default origins. The tests share no state, so their order does not matter.
 */
#include "search/SearchAnswer.h"

#include <gtest/gtest.h>

#include "app/WebOrigins.h"

namespace {

struct IdCase {
  // Becomes the test's suffix through the lambda at the end of the table, so it must be unique
  // within the table and hold only letters, digits and underscores, or GoogleTest refuses the
  // suite.
  const char* name;
  std::string line;
  // An empty string and no value differ: with both markers present and nothing between them the id
  // is "", while a missing marker gives nullopt.
  std::optional<std::string> id;
};

class CutVideoIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(CutVideoIdTest, CutsBetweenTheMarkers) {
  EXPECT_EQ(CutVideoId(GetParam().line, "127.0.0.1:24780"), GetParam().id);
}

// The start marker is the domain plus "/watch?v=", the end marker the escaped "&amp;feature"; a
// raw "&feature" does not count. Markers match in either case, but the id keeps its own:
// "WATCH?V=AbC&AMP;FEATURE" gives "AbC". The end is looked for after the start, and the nearest
// one wins. An id of 2048 characters still passes and one of 2049 gives nothing, so the limit is
// inclusive.
INSTANTIATE_TEST_SUITE_P(
    Answers, CutVideoIdTest,
    ::testing::Values(
        IdCase{"plain", "<link href='http://127.0.0.1:24780/watch?v=abc123&amp;feature=x'/>",
               "abc123"},
        IdCase{"other_case", "HTTP://127.0.0.1:24780/WATCH?V=AbC&AMP;FEATURE=youtube", "AbC"},
        IdCase{"first_of_several",
               "127.0.0.1:24780/watch?v=one&amp;feature 127.0.0.1:24780/watch?v=two&amp;feature",
               "one"},
        IdCase{"empty_id", "127.0.0.1:24780/watch?v=&amp;feature", ""},
        IdCase{"no_start", "<?xml version='1.0' encoding='UTF-8'?>", std::nullopt},
        IdCase{"no_end", "127.0.0.1:24780/watch?v=abc&feature=x", std::nullopt},
        IdCase{"end_only_before_start", "&amp;feature 127.0.0.1:24780/watch?v=abc", std::nullopt},
        IdCase{"other_domain", "example.org/watch?v=abc&amp;feature", std::nullopt},
        IdCase{"longest_id", "127.0.0.1:24780/watch?v=" + std::string(2048, 'a') + "&amp;feature",
               std::string(2048, 'a')},
        IdCase{"absurd_id", "127.0.0.1:24780/watch?v=" + std::string(2049, 'a') + "&amp;feature",
               std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Here the end marker stands at offset 1 while the id would begin at offset 22. A length worked
// out as end minus start would be negative, so the order of the two has to be checked before
// cutting.
TEST(CutVideoId, EndMarkerInsideTheStartMarkerGivesNoId) {
  // A domain that itself holds the end marker: the end is found before the id begins.
  EXPECT_EQ(CutVideoId("x&amp;feature/watch?v=abc", "x&amp;feature"), std::nullopt);
}

// The user's text arrives whole: one query value, whatever it holds.
struct EncodeCase {
  const char* name;
  const char* text;
  // Rows leave out the "+-vevo" that the test appends, so "C#" is listed as "C%23" and the address
  // ends in "q=C%23+-vevo". Empty text still yields "q=+-vevo".
  const char* query;  // what follows "&q=" in the request target
};

class SearchUrlEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SearchUrlEncoding, TextBecomesOneQueryValue) {
  EXPECT_EQ(SearchUrl("http://127.0.0.1:9000", GetParam().text),
            std::string("http://127.0.0.1:9000/feeds/api/videos?max-results=1&format=5&q=") +
                GetParam().query + "+-vevo");
}

// A space turns into "+", so a typed "+" has to become "%2B", or "AC+DC" would be read back as "AC
// DC". A bare "&" or "#" would end the value early. Other text is escaped byte by byte from its
// UTF-8 form with upper-case hex digits: the accented e is the bytes C3 A9 and becomes "%C3%A9".
INSTANTIATE_TEST_SUITE_P(
    Texts, SearchUrlEncoding,
    ::testing::Values(EncodeCase{"plain_words_unchanged", "new order 1983", "new+order+1983"},
                      EncodeCase{"unreserved_kept", "a-b_c.d~e", "a-b_c.d~e"},
                      EncodeCase{"empty", "", ""},
                      EncodeCase{"ampersand", "Simon & Garfunkel", "Simon+%26+Garfunkel"},
                      EncodeCase{"hash", "C#", "C%23"}, EncodeCase{"percent", "100%", "100%25"},
                      EncodeCase{"plus", "AC+DC", "AC%2BDC"},
                      EncodeCase{"slash_question_equals", "a/b?c=d", "a%2Fb%3Fc%3Dd"},
                      EncodeCase{"accent", "Beyonc\xC3\xA9", "Beyonc%C3%A9"},
                      EncodeCase{"cyrillic", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE",
                                 "%D0%9A%D0%B8%D0%BD%D0%BE"},
                      EncodeCase{"cjk", "\xE6\x9D\xB1\xE4\xBA\xAC", "%E6%9D%B1%E4%BA%AC"},
                      EncodeCase{"emoji", "\xF0\x9F\x8E\xB5", "%F0%9F%8E%B5"},
                      EncodeCase{"controls_and_quotes", "a\tb\"c'", "a%09b%22c%27"}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines may end in CRLF or LF, and blanks around the name and the value are dropped. Comments and
// unknown names are skipped without stopping the lines after them. Names are case-sensitive, so
// "siteorigin" counts as unknown.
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
  // Compared with a fresh object instead of a literal, so the check still holds when the default
  // changes.
  EXPECT_EQ(o.SiteOrigin, WebOrigins{}.SiteOrigin);
}

// A refused value must leave the default in place, not blank it. Refused here are schemes other
// than http and https, a scheme with no host after it, and an empty domain.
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

// What is playing: the first entry's title, as a reader of the feed would show it.
struct TitleCase {
  const char* name;
  std::string answer;
  // A missing title, an unclosed one and one made only of blanks all give nullopt, so a caller
  // never gets an empty title from these inputs.
  std::optional<std::string> title;
};

class FirstEntryTitleTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(FirstEntryTitleTest, ReadsTheFirstEntrysTitle) {
  EXPECT_EQ(FirstEntryTitle(GetParam().answer), GetParam().title);
}

// Reading starts at the first entry, which is why the feed's own title is passed over. Named and
// numeric references are decoded: "&#233;" and "&#xE9;" both become the bytes C3 A9. Unknown or
// malformed ones stay as written, but numbers that stand for no valid character (0, the surrogate
// D800, anything above 10FFFF) vanish, so that row yields "abcd". Runs of blanks shrink to one
// space and the ends are trimmed. Tag names match whole and in either case.
INSTANTIATE_TEST_SUITE_P(
    Answers, FirstEntryTitleTest,
    ::testing::Values(
        TitleCase{"feedTitleIsNotTheSongs",
                  "<feed><title type='text'>Vindaro songs</title>\n<entry>\n<link href='x'/>\n"
                  "<title type='text'>Morning Tram</title></entry><entry><title>Second</title>",
                  "Morning Tram"},
        TitleCase{"references",
                  "<entry><title>Tom &amp; Jerry &lt;3 &#233;t&#xE9; &quot;x&apos;</title>",
                  "Tom & Jerry <3 \xC3\xA9t\xC3\xA9 \"x'"},
        TitleCase{"unknownAndBrokenReferencesStay", "<entry><title>a &nbsp; b &#xZZ; c & d</title>",
                  "a &nbsp; b &#xZZ; c & d"},
        TitleCase{"noCharacterReferences", "<entry><title>a&#0;b&#xD800;c&#x110000;d</title>",
                  "abcd"},
        TitleCase{"blanksFolded", "<entry><title>\r\n  Song \t\n  Two  </title>", "Song Two"},
        TitleCase{"upperCaseTags", "<ENTRY><TITLE>Loud</TITLE>", "Loud"},
        TitleCase{"titlesIsNotTitle", "<entry><titles>no</titles><title>yes</title>", "yes"},
        TitleCase{"emptyTitle", "<entry><title type='text'>  </title>", std::nullopt},
        TitleCase{"selfClosedTitle", "<entry><title/></entry>", std::nullopt},
        TitleCase{"noEntry", "<feed><title>Vindaro songs</title></feed>", std::nullopt},
        TitleCase{"unclosedTitle", "<entry><title>never ends", std::nullopt},
        TitleCase{"nothing", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstEntryTitle, ALongTitleIsCutAtACharacterBoundary) {
  // The single leading byte puts every two-byte character at an odd offset: 1, 3, 5 and so on. An
  // even limit therefore lands in the middle of a character, and the cut must step back one byte.
  // The expected size below relies on kMaxTitleLength being even and less than the 601 bytes built
  // here.
  std::string longTitle = "a";
  for (int i = 0; i < 300; ++i)
    longTitle += "\xC3\xA9";  // two bytes each: the cut falls inside one
  const auto title = FirstEntryTitle("<entry><title>" + longTitle + "</title>");
  // Must be an ASSERT: the next lines dereference the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(title);
  EXPECT_EQ(title->size(), kMaxTitleLength - 1);
  EXPECT_EQ(*title, longTitle.substr(0, kMaxTitleLength - 1));
}

// The artist and length the desktop's media panel shows, from the first entry only.
struct DetailsCase {
  const char* name;
  std::string answer;
  std::optional<std::string> artist;
  // Taken from the seconds attribute. Zero counts as no length, so a present value is positive.
  std::optional<std::int64_t> length;
};

class FirstEntryDetailsTest : public ::testing::TestWithParam<DetailsCase> {};

TEST_P(FirstEntryDetailsTest, ReadsTheFirstEntrysArtistAndLength) {
  EXPECT_EQ(FirstEntryArtist(GetParam().answer), GetParam().artist);
  EXPECT_EQ(FirstEntryLength(GetParam().answer), GetParam().length);
}

// Data from the feed's header or from a second entry is never borrowed when the first entry lacks
// it. The name has to sit inside the author element. A length needs a closed pair of quotes,
// single or double, and digits throughout: "3m" is refused, not read as 3. The 23-digit value does
// not fit in 64 bits and is refused as well, not wrapped or clamped.
INSTANTIATE_TEST_SUITE_P(
    Answers, FirstEntryDetailsTest,
    ::testing::Values(
        DetailsCase{"both",
                    "<feed><author><name>Feed</name></author><entry><title>t</title>"
                    "<author><name> Ana &amp; Bo </name></author><media:group>"
                    "<yt:duration seconds='213'/></media:group></entry>",
                    "Ana & Bo", 213},
        DetailsCase{"doubleQuotesAndUpperCase",
                    "<ENTRY><AUTHOR><NAME>X</NAME></AUTHOR><YT:DURATION SECONDS=\"7\"/>", "X", 7},
        DetailsCase{"onlyTheFeedsAuthor",
                    "<feed><author><name>Feed</name></author><entry><title>t</title></entry>"
                    "<entry><author><name>Second</name></author><yt:duration seconds='9'/>",
                    std::nullopt, std::nullopt},
        DetailsCase{"nameOutsideTheAuthor",
                    "<entry><author></author><name>not an artist</name></entry>", std::nullopt,
                    std::nullopt},
        DetailsCase{"emptyName", "<entry><author><name> </name></author>", std::nullopt,
                    std::nullopt},
        DetailsCase{"lengthNotANumber", "<entry><yt:duration seconds='3m'/>", std::nullopt,
                    std::nullopt},
        DetailsCase{"lengthNegative", "<entry><yt:duration seconds='-3'/>", std::nullopt,
                    std::nullopt},
        DetailsCase{"lengthZero", "<entry><yt:duration seconds='0'/>", std::nullopt, std::nullopt},
        DetailsCase{"lengthTooLong", "<entry><yt:duration seconds='99999999999999999999999'/>",
                    std::nullopt, std::nullopt},
        DetailsCase{"lengthUnquoted", "<entry><yt:duration seconds=12/>", std::nullopt,
                    std::nullopt},
        DetailsCase{"lengthUnclosed", "<entry><yt:duration seconds='12", std::nullopt,
                    std::nullopt},
        DetailsCase{"noEntry", "<author><name>A</name></author><yt:duration seconds='5'/>",
                    std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST(FirstEntryArt, TakesOnlyAWebAddressOfTheFirstEntry) {
  // The namespace attribute before url also holds a web address, so the reader has to pick the
  // attribute by name and not take the first address it meets. The text stops before the opening
  // quote, letting each row choose its own quote style.
  const std::string thumb = "<media:thumbnail xmlns:media='http://search.yahoo.com/mrss/' url=";
  const struct {
    const char* name;
    std::string answer;
    std::optional<std::string> url;
  } cases[] = {
      {"the service's own",
       "<entry><title>t</title>" + thumb + "'http://127.0.0.1:24780/art?v=abc'/>",
       "http://127.0.0.1:24780/art?v=abc"},
      {"double quotes, https, a query",
       "<entry>" + thumb + "\"https://i.example/a.jpg?x=1&amp;y=2\"/>",
       "https://i.example/a.jpg?x=1&y=2"},
      {"upper-case scheme", "<entry>" + thumb + "'HTTP://h/a'/>", "HTTP://h/a"},
      {"not in the first entry",
       "<entry><title>t</title></entry><entry>" + thumb + "'http://h/a'/>", std::nullopt},
      {"before any entry", thumb + "'http://h/a'/><entry></entry>", std::nullopt},
      {"a file", "<entry>" + thumb + "'file:///etc/passwd'/>", std::nullopt},
      {"a script", "<entry>" + thumb + "'javascript:alert(1)'/>", std::nullopt},
      {"a blank inside", "<entry>" + thumb + "'http://h/a b'/>", std::nullopt},
      {"another reference", "<entry>" + thumb + "'http://h/&#10;'/>", std::nullopt},
      {"beyond ASCII", "<entry>" + thumb + "'http://h/\xC3\xA9'/>", std::nullopt},
      {"unclosed", "<entry>" + thumb + "'http://h/a", std::nullopt},
      {"too long", "<entry>" + thumb + "'http://h/" + std::string(kMaxArtUrlLength, 'a') + "'/>",
       std::nullopt},
      {"no url", "<entry><media:thumbnail width='1'/>", std::nullopt},
  };
  // All rows share one test, so the name is printed to show which one failed; EXPECT lets the
  // remaining rows run.
  for (const auto& c : cases) EXPECT_EQ(FirstEntryArt(c.answer), c.url) << c.name;
}

// Leaving out the third argument means no permission. The flag follows the search text as a
// parameter of its own; typed text cannot imitate it, since "&" and "=" are escaped to "%26" and
// "%3D" inside q.
TEST(SearchUrlOnline, AddsTheUsersPermissionLast) {
  EXPECT_EQ(SearchUrl("http://127.0.0.1:9000", "blue", true),
            "http://127.0.0.1:9000/feeds/api/videos?max-results=1&format=5&q=blue+-vevo&online=1");
  EXPECT_EQ(SearchUrl("http://127.0.0.1:9000", "blue"),
            "http://127.0.0.1:9000/feeds/api/videos?max-results=1&format=5&q=blue+-vevo");
}

TEST(AnswerProblem, ReadsTheCauseTheServiceNamed) {
  // Leaves the feed element open, so each row decides whether and how the document ends.
  const std::string head = "<?xml version='1.0' encoding='UTF-8'?>\n<feed xmlns='x'>\n";
  const struct {
    const char* name;
    std::string answer;
    // Only the cause attribute of the problem element counts, not the same words in a title or in
    // the element's text. The value is checked by its form, not against a list: "quota-2" passes,
    // while capitals, markup, an empty value or 33 characters give nullopt.
    std::optional<std::string> cause;
  } cases[] = {
      {"a cause",
       head + "<vindaro:problem xmlns:vindaro='urn:vindaro:songs' cause='no-yt-dlp'>"
              "yt-dlp: not found</vindaro:problem>\n</feed>\n",
       "no-yt-dlp"},
      {"cause after other attributes", head + "<vindaro:problem a='b' cause='timed-out'/>",
       "timed-out"},
      {"a plain empty feed", head + "</feed>\n", std::nullopt},
      {"nothing at all", "", std::nullopt},
      {"an entry's title naming a cause", head + "<entry><title>cause='refused'</title></entry>",
       std::nullopt},
      {"a cause outside the element",
       head + "<vindaro:problem xmlns:vindaro='urn:vindaro:songs'>cause='refused'", std::nullopt},
      {"unclosed", head + "<vindaro:problem cause='refused", std::nullopt},
      {"empty cause", head + "<vindaro:problem cause=''/>", std::nullopt},
      {"markup in the cause", head + "<vindaro:problem cause='a<b'/>", std::nullopt},
      {"capitals", head + "<vindaro:problem cause='Refused'/>", std::nullopt},
      {"too long", head + "<vindaro:problem cause='" + std::string(33, 'a') + "'/>", std::nullopt},
      {"a later service's cause", head + "<vindaro:problem cause='quota-2'/>", "quota-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(AnswerProblem(c.answer), c.cause) << c.name;
}

// The cause is the text up to the first line break, or the whole text when there is none. It is
// not trimmed, so a trailing blank spoils it, and an empty first line gives nullopt even if a good
// cause follows on the second.
TEST(ProblemCause, ReadsTheFirstLine) {
  EXPECT_EQ(ProblemCause("refused\nHTTP 403 from the stream host\n"), "refused");
  EXPECT_EQ(ProblemCause("no-network"), "no-network");
  EXPECT_EQ(ProblemCause(""), std::nullopt);
  EXPECT_EQ(ProblemCause("\nrefused\n"), std::nullopt);
  EXPECT_EQ(ProblemCause("<html>404</html>\n"), std::nullopt);
  EXPECT_EQ(ProblemCause("refused \n"), std::nullopt);
}
