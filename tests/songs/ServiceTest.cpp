// The real vindaro-songs binary over real HTTP, on libraries made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "search/SearchAnswer.h"
#include "tests/songs/SongsSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::Entries;
using songstest::MakeSong;
using songstest::SongsProcess;
using songstest::TempFolder;
using songstest::Titles;
using Strings = std::vector<std::string>;

namespace {

// The first entry's id as the widget reads it: the answer up to the first CR, then the link.
std::optional<std::string> WidgetReads(const std::string& feed, const SongsProcess& service) {
  // A feed without a CR makes find return npos, and substr(0, npos) is then the whole text, so
  // both kinds of answer go through the same cut.
  return CutVideoId(feed.substr(0, feed.find('\r')), service.Domain());
}

// Gives the id of the best match only, so q has to rank the wanted song first. A search without
// entries gives an empty string, which SoundTest and IdTest check for before they rely on the id.
std::string IdOf(const SongsProcess& service, const std::string& q) {
  const auto entries = Entries(service.Search(q));
  return entries.empty() ? std::string() : entries.front().id;
}

}  // namespace

// A library that tells the fields apart: "blue harbour" sits in a different field of each song.
class SearchTest : public songstest::LibrarySuite {
 protected:
  // gtest runs this once for the suite, so the tests share these files and must not change them.
  // The expected lists and counts below depend on the whole set: seven songs hold "harbour"
  // somewhere, and one more would change several cases.
  static void SetUpTestSuite() {
    StartLibrary("search", [](const TempFolder& l) {
      MakeSong(l / "a/1.wav", {"Blue Harbour", "Quayside", "Tides"});
      MakeSong(l / "a/2.flac", {"Blue Harbour (Live)", "Quayside", "Tides"});
      MakeSong(l / "b/3.ogg", {"Evening", "Blue Harbour Band", "Tides"});
      MakeSong(l / "c/4.wav", {"Night", "Quayside", "Blue Harbour Nights"});
      // Made without tags, so its title in the answers is the file name without the extension.
      MakeSong(l / "d/blue harbour demo.wav");
      // Has "blue" but not "harbour", so it must stay out of the answers to "blue harbour".
      MakeSong(l / "e/5.wav", {"Blue Moon", "Quayside", "Tides"});
      MakeSong(l / "f/6.wav", {"Café Olé", "Zoë Brontë", "Straße"});
      MakeSong(l / "f/Ärger im Garten.wav");
      // This song and the next hold the same two words in a different order, which shows that a
      // title beginning with the searched word ranks before one that has it later.
      MakeSong(l / "g/7.wav", {"Harbour Lights", "Quayside", "Tides"});
      MakeSong(l / "g/8.wav", {"Lights of the Harbour", "Quayside", "Tides"});
      MakeSong(l / "h/9.wav", {"Line\rBreak", "Odd", "Odd"});
      MakeSong(l / "h/10.wav", {"<Tom> & 'Jerry'", "Odd \"Pair\"", "Odd"});
    });
  }
};

TEST_F(SearchTest, AnswerIsAnAtomFeedTheWidgetReadsTheBestMatchFrom) {
  // A query of the widget's kind: one result wanted, and a word after a minus that no song here
  // holds, so it must not cost the match.
  const auto res = service_->Get("/feeds/api/videos?max-results=1&format=5&q=blue+harbour+-vevo");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/atom+xml");
  EXPECT_EQ(res->body.find('\r'), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a test for a prefix. XML
  // allows nothing before its declaration.
  EXPECT_EQ(res->body.rfind("<?xml", 0), 0u);
  EXPECT_NE(res->body.find("<feed xmlns='http://www.w3.org/2005/Atom'>"), std::string::npos);
  EXPECT_NE(res->body.find("</feed>"), std::string::npos);

  const auto entries = Entries(res->body);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, "Blue Harbour");
  EXPECT_EQ(entries[0].author, "Quayside");
  // An empty optional equals no string, so this also fails when the widget's way of reading finds
  // no id at all.
  EXPECT_EQ(WidgetReads(res->body, *service_), entries[0].id);
  EXPECT_EQ(entries[0].id.size(), 11u);
  // The link is absolute and its ampersand is written as &amp;, since a bare one would make the
  // XML malformed.
  EXPECT_NE(
      res->body.find("href='" + service_->Origin() + "/watch?v=" + entries[0].id + "&amp;feature="),
      std::string::npos);
}

// The first two songs both match in the title, and the one with nothing besides the words comes
// first. Then come one match each by artist, album and file name. Blue Moon and the two Lights
// songs hold just one of the words and are left out.
TEST_F(SearchTest, RanksTitleOverArtistOverAlbumOverFileName) {
  EXPECT_EQ(
      Titles(service_->Search("blue+harbour")),
      (Strings{"Blue Harbour", "Blue Harbour (Live)", "Evening", "Night", "blue harbour demo"}));
}

// Queries are written as they go into the URL, with + for a space. Letters may come raw, as in
// CAFÉ, or percent-encoded, and an accent may be part of its letter or a separate mark; all these
// spellings have to lead to the same song.
TEST_F(SearchTest, FindsByTagsAndFileNamesIgnoringCaseAndAccents) {
  const struct {
    std::string q;
    Strings titles;
  } cases[] = {
      {"cafe+ole", {"Café Olé"}},
      {"CAFÉ", {"Café Olé"}},
      {"cafe%CC%81", {"Café Olé"}},           // "café" written with a combining accent
      {"ZOE+bronte", {"Café Olé"}},           // artist
      {"strasse", {"Café Olé"}},              // album, with ß
      {"arger+GARTEN", {"Ärger im Garten"}},  // a file name without tags
      {"%C3%A4rger", {"Ärger im Garten"}},
      {"harb+lig", {"Harbour Lights", "Lights of the Harbour"}},  // beginnings of words
      {"blue+moon+harbour", {}},                                  // every word must match
      {"nothing+like+this", {}},
  };
  // The lists are compared in order, so a case with several titles checks the ranking too.
  for (const auto& c : cases) EXPECT_EQ(Titles(service_->Search(c.q)), c.titles) << c.q;
}

// A word after a minus is looked for in the same fields as the others. Of the five songs for "blue
// harbour", -nights drops Night by its album, -band drops Evening by its artist and -demo drops
// the untagged file by its name, which leaves the two with the words in their titles.
TEST_F(SearchTest, WordsAfterAMinusLeaveSongsOut) {
  const struct {
    std::string q;
    Strings titles;
  } cases[] = {
      {"blue+harbour+-live", {"Blue Harbour", "Evening", "Night", "blue harbour demo"}},
      {"blue+harbour+-nights+-band+-demo", {"Blue Harbour", "Blue Harbour (Live)"}},
      {"blue+harbour+-tides", {"Night", "blue harbour demo"}},  // album "Tides"
      {"harbour+-vevo",
       {"Harbour Lights", "Blue Harbour", "Blue Harbour (Live)", "Lights of the Harbour", "Evening",
        "Night", "blue harbour demo"}},
      {"-harbour", {}},  // nothing left to look for
  };
  for (const auto& c : cases) EXPECT_EQ(Titles(service_->Search(c.q)), c.titles) << c.q;
}

TEST_F(SearchTest, NoMatchIsAFeedWithoutEntries) {
  const std::string feed = service_->Search("zzzz+-vevo");
  EXPECT_NE(feed.find("</feed>"), std::string::npos);
  EXPECT_EQ(feed.find("<entry>"), std::string::npos);
  // With no entries, nothing in the feed's own head may pass for a link to a song.
  EXPECT_FALSE(WidgetReads(feed, *service_).has_value());
}

// The accepted values run from 1 to 50, with 0 and 51 just outside. "2x" shows that the value must
// be a number to its end, not merely start with one. A limit of 50 gives seven entries because no
// more songs match.
TEST_F(SearchTest, MaxResultsLimitsTheEntries) {
  const struct {
    std::string value;
    int status;
    std::size_t entries;
  } cases[] = {{"1", 200, 1}, {"3", 200, 3},  {"50", 200, 7}, {"", 400, 0},
               {"0", 400, 0}, {"51", 400, 0}, {"x", 400, 0},  {"2x", 400, 0}};
  for (const auto& c : cases) {
    const auto res = service_->Get("/feeds/api/videos?q=harbour&max-results=" + c.value);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.value;
    EXPECT_EQ(Entries(res->body).size(), c.entries) << c.value;
  }
  // Leaving the parameter out is not the same as sending it empty, which is refused above.
  const auto unlimited = service_->Get("/feeds/api/videos?q=harbour");
  ASSERT_TRUE(unlimited);
  EXPECT_EQ(Entries(unlimited->body).size(), 7u);
}

// A carriage return in a tag would end the widget's line early; markup in one would break
// the feed or the page.
TEST_F(SearchTest, OddTagsStayInsideTheFirstLineAndEscaped) {
  // The query has a space where the tag has a CR, so the CR must separate words in the search as
  // well.
  const std::string feed = service_->Search("line+break");
  EXPECT_EQ(feed.find('\r'), std::string::npos);
  const auto entries = Entries(feed);
  ASSERT_EQ(entries.size(), 1u);
  // Entries gives the CR back although the feed holds no raw one, so it has to travel in an
  // escaped form and may not simply be dropped.
  EXPECT_EQ(entries[0].title, "Line\rBreak");
  EXPECT_EQ(WidgetReads(feed, *service_), entries[0].id);

  const auto tom = Entries(service_->Search("tom+jerry"));
  ASSERT_EQ(tom.size(), 1u);
  EXPECT_EQ(tom[0].title, "<Tom> & 'Jerry'");
  EXPECT_EQ(tom[0].author, "Odd \"Pair\"");
}

TEST_F(SearchTest, WatchPageNamesTheSongEscapedAndPlaysIt) {
  const std::string id = IdOf(*service_, "tom+jerry");
  const auto res = service_->Get("/watch?v=" + id);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // Quotes are escaped along with angle brackets and ampersands, because the page puts its
  // attribute values in single quotes.
  EXPECT_NE(res->body.find("<h1>&lt;Tom&gt; &amp; &#39;Jerry&#39;</h1>"), std::string::npos)
      << res->body;
  EXPECT_NE(res->body.find("Odd &quot;Pair&quot;"), std::string::npos);
  // Catches an unescaped copy elsewhere on the page, which the checks for the escaped text would
  // not notice.
  EXPECT_EQ(res->body.find("<Tom>"), std::string::npos);
  EXPECT_NE(res->body.find("<audio controls autoplay src='/v/" + id + "'>"), std::string::npos);
}

TEST_F(SearchTest, UnknownPathsAndIdsAreNotFound) {
  // A real id, so the longer paths built from it fail because of what follows the id. The id of
  // eleven A's has the right form but belongs to no song, and /a/1.wav is a file in the library,
  // whose path is no address.
  const std::string id = IdOf(*service_, "evening");
  for (const std::string& target :
       Strings{"/v/", "/v/AAAAAAAAAAA", "/v/" + id + "/x", "/v/" + id + "x", "/watch",
               "/watch?v=AAAAAAAAAAA", "/watch?v=", "/feeds/api/videos/" + id, "/feeds/api/other",
               "/index.html", "/a/1.wav"}) {
    const auto res = service_->Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 404) << target;
  }
}

// Sound files by their extension; other files are no songs.
TEST(SongFilesTest, EachAudioTypeIsServedWithItsContentType) {
  TempFolder library("types");
  const struct {
    std::string file, type;
  } cases[] = {{"t.mp3", "audio/mpeg"},  {"t.ogg", "audio/ogg"}, {"t.opus", "audio/ogg"},
               {"t.flac", "audio/flac"}, {"t.wav", "audio/wav"}, {"t.m4a", "audio/mp4"},
               {"t.MP3", "audio/mpeg"}};
  // The content is no real audio: it names the file, so that a body served later tells which file
  // an id stands for. Without tags each song is called "t", and one search finds them all. t.mp3
  // and t.MP3 need a file system that tells case apart.
  for (const auto& c : cases) std::ofstream(library / c.file) << "sound of " << c.file;
  // These would match the search for "t" too if they were taken for songs. The one in .hidden has
  // an audio extension, so it is the folder that must keep it out, and in t.mp3.part only the last
  // extension may count.
  for (const std::string& other : Strings{"t.txt", "t.jpg", "t.mp3.part", ".hidden/t.mp3", "t"}) {
    fs::create_directories((library / other).parent_path());
    std::ofstream(library / other) << "not a song";
  }
  SongsProcess service(library.Path());
  ASSERT_TRUE(service.Ok());

  const auto entries = Entries(service.Search("t"));
  ASSERT_EQ(entries.size(), std::size(cases));
  for (const auto& e : entries) {
    const auto res = service.Get("/v/" + e.id);
    ASSERT_TRUE(res);
    // Finds the case by the body, so the order of the entries does not matter.
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const auto& c) { return "sound of " + c.file == res->body; });
    // Has to stop here when no case fits, since the next line reads through c.
    ASSERT_NE(c, std::end(cases)) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), c->type) << c->file;
  }
}

// One song, served by a new process for each test. The tests compare what arrives with bytes_, the
// file as read from disk before the service started.
class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSong(library_ / "tone.flac", {"Tone", "Tester", "Tests"}, 523, 1.0);
    bytes_ = songstest::ReadFile(library_ / "tone.flac");
    service_.emplace(library_.Path());
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use service_ and
    // id_ without checking them again.
    ASSERT_TRUE(service_->Ok());
    id_ = IdOf(*service_, "tone");
    ASSERT_FALSE(id_.empty());
  }
  TempFolder library_{"sound"};
  std::string bytes_;
  // Optional because the library must hold its song before the process starts. It is declared
  // after library_ and so destroyed before it, which keeps the folder in place for as long as the
  // process object lives.
  std::optional<SongsProcess> service_;
  std::string id_;
};

TEST_F(SoundTest, PlayerPathsServeTheWholeFile) {
  // The second path has its &autoplay=1 right after the id without a question mark, so it is part
  // of the path and the service has to cut it off itself.
  for (const std::string& path : Strings{"/v/" + id_, "/v/" + id_ + "&autoplay=1"}) {
    const auto res = service_->Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "audio/flac");
    EXPECT_EQ(res->get_header_value("Accept-Ranges"), "bytes");
    // Compared inside EXPECT_TRUE so that a failure prints the size and not the binary content.
    EXPECT_TRUE(res->body == bytes_) << path << ": " << res->body.size() << " bytes";
  }
}

// The end of a range is inclusive: 100-1123 is 1123 - 100 + 1 = 1024 bytes. An end past the file
// is cut to its last byte, and a suffix longer than the file means all of it, still answered with
// 206. The fixed numbers need a file of more than 1123 bytes.
TEST_F(SoundTest, RangesAnswerPartialContentWithThoseBytes) {
  const auto size = bytes_.size();
  const auto s = std::to_string(size);
  const struct {
    std::string range;
    // What the answer should hold after cutting. For size - 10 to size + 5000 that is 10 bytes,
    // and Content-Range then ends at size - 1.
    std::size_t from, length;
  } cases[] = {
      {"bytes=0-0", 0, 1},
      {"bytes=100-1123", 100, 1024},
      {"bytes=1000-", 1000, size - 1000},
      {"bytes=-300", size - 300, 300},
      {"bytes=" + std::to_string(size - 10) + "-" + std::to_string(size + 5000), size - 10, 10},
      {"bytes=-" + std::to_string(size * 2), 0, size},
  };
  for (const auto& c : cases) {
    const auto res = service_->Get("/v/" + id_ + "&autoplay=1", {{"Range", c.range}});
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, 206) << c.range;
    EXPECT_EQ(
        res->get_header_value("Content-Range"),
        "bytes " + std::to_string(c.from) + "-" + std::to_string(c.from + c.length - 1) + "/" + s)
        << c.range;
    EXPECT_TRUE(res->body == bytes_.substr(c.from, c.length)) << c.range;
  }
}

TEST_F(SoundTest, RangesItCannotServeAreRefusedOrAnsweredWhole) {
  const auto size = std::to_string(bytes_.size());
  // The last byte is at size - 1, so a range starting at size has nothing to give, and neither has
  // a suffix of zero bytes. The 416 answer states the real size so that the client can ask again.
  for (const std::string& range : Strings{"bytes=" + size + "-", "bytes=99999999-", "bytes=-0"}) {
    const auto res = service_->Get("/v/" + id_, {{"Range", range}});
    ASSERT_TRUE(res) << range;
    EXPECT_EQ(res->status, 416) << range;
    EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */" + size) << range;
    EXPECT_TRUE(res->body.empty());
  }
  // HTTP lets a server ignore a Range header, so several ranges at once get the whole file with
  // 200 and no multipart answer.
  const auto several = service_->Get("/v/" + id_, {{"Range", "bytes=0-1,5-6"}});
  ASSERT_TRUE(several);
  EXPECT_EQ(several->status, 200);
  EXPECT_TRUE(several->body == bytes_);
}

// Only what lies inside the library is ever served.
class EscapeTest : public ::testing::Test {
 protected:
  // The songs outside are real and tagged, so a scan that reached them would list them. No service
  // is started here, because the tests first add their links to the library.
  void SetUp() override {
    fs::create_directories(root_ / "library");
    fs::create_directories(root_ / "outside");
    MakeSong(root_ / "outside/secret.wav", {"Secret Song", "Nobody", "Private"});
    MakeSong(root_ / "outside/deeper/hidden.wav", {"Hidden Song", "Nobody", "Private"});
    MakeSong(root_ / "library/inner.wav", {"Inner Song", "Somebody", "Public"});
    secret_ = songstest::ReadFile(root_ / "outside/secret.wav");
  }
  // False also when no answer came, so callers assert the result first. A Unix passwd file holds
  // "root:", which is how the requests for /etc/passwd are recognised.
  bool Leaks(const httplib::Result& res) const {
    return res && (res->body == secret_ || res->body.find("root:") != std::string::npos);
  }
  TempFolder root_{"escape"};
  std::string secret_;
};

TEST_F(EscapeTest, TraversalInPathsIsRefused) {
  SongsProcess service(root_ / "library");
  ASSERT_TRUE(service.Ok());
  // Plain, encoded, mixed and doubly encoded ways up the tree. %2e is a dot, %2f a slash and %25 a
  // percent sign, so %252e becomes %2e when decoded once and a dot only when decoded twice. Any
  // 4xx will do, but a 5xx would mean the path had upset the service.
  for (const std::string& target : Strings{
           "/v/../../etc/passwd", "/v/../outside/secret.wav", "/v/%2e%2e%2f%2e%2e%2fetc%2fpasswd",
           "/v/..%2F..%2Foutside%2Fsecret.wav", "/v/%2e%2e/%2e%2e/etc/passwd", "/../../etc/passwd",
           "/watch?v=../../etc/passwd", "/watch?v=%2e%2e%2f%2e%2e%2fetc%2fpasswd",
           "/v/....//....//etc/passwd", "/v/%252e%252e%252fetc%252fpasswd"}) {
    const auto res = service.Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_GE(res->status, 400) << target;
    EXPECT_LT(res->status, 500) << target;
    EXPECT_FALSE(Leaks(res)) << target;
  }
}

TEST_F(EscapeTest, LinksLeadingOutOfTheLibraryAreNeitherFoundNorServed) {
  fs::create_symlink(root_ / "outside/secret.wav", root_ / "library/secret.wav");
  // A relative link is resolved from the folder it lies in, here library, so this one leads to the
  // same file as the absolute link above.
  fs::create_symlink("../outside/secret.wav", root_ / "library/relative.wav");
  // Links a whole folder, so hidden.wav can be reached from the library only by walking through
  // the link.
  fs::create_directory_symlink(root_ / "outside/deeper", root_ / "library/deeper");
  fs::create_symlink(root_ / "library/inner.wav", root_ / "library/alias.wav");
  SongsProcess service(root_ / "library");
  ASSERT_TRUE(service.Ok());

  EXPECT_EQ(Titles(service.Search("secret")), Strings{});
  EXPECT_EQ(Titles(service.Search("hidden")), Strings{});
  // The artist of both outside songs, which would find them under whatever name a link gives them.
  EXPECT_EQ(Titles(service.Search("nobody")), Strings{});
  // A link that stays inside is a song like any other.
  EXPECT_EQ(Titles(service.Search("inner")), (Strings{"Inner Song", "Inner Song"}));
}

TEST_F(EscapeTest, ALinkTurnedOutwardsAfterTheScanIsNotServed) {
  MakeSong(root_ / "library/target.wav", {"Plain", "Somebody", "Public"});
  // While the scan runs the link stays inside the library, so it is taken in and gets an id.
  fs::create_symlink(root_ / "library/target.wav", root_ / "library/swap.wav");
  SongsProcess service(root_ / "library");
  ASSERT_TRUE(service.Ok());
  const auto entries = Entries(service.Search("swap"));
  ASSERT_EQ(entries.size(), 1u);  // the link, found by its own name
  ASSERT_TRUE(service.Get("/v/" + entries[0].id));

  // create_symlink fails on an existing name, so the old link goes first. The id is then asked for
  // at once, and the 404 must hold whether or not the service has scanned again.
  fs::remove(root_ / "library/swap.wav");
  fs::create_symlink(root_ / "outside/secret.wav", root_ / "library/swap.wav");
  const auto res = service.Get("/v/" + entries[0].id);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_FALSE(Leaks(res));
}

TEST(LibraryChangeTest, NewChangedAndRemovedFilesShowWithoutARestart) {
  TempFolder library("change");
  MakeSong(library / "old.wav", {"Old Song", "Band", "First"});
  SongsProcess service(library.Path());
  ASSERT_TRUE(service.Ok());
  // Nothing matches yet, so a later hit can come only from the file added below.
  EXPECT_EQ(Titles(service.Search("zebra")), Strings{});
  // The service notices changes in its own time, so this asks again every 100 ms, up to 100 times,
  // or about ten seconds plus the searches. When the expected titles do not appear, the last ones
  // found are returned and show up in the caller's failure message.
  const auto waitFor = [&](const std::string& q, const Strings& titles) {
    Strings found;
    for (int i = 0; i < 100 && found != titles; ++i) {
      std::this_thread::sleep_for(100ms);
      found = Titles(service.Search(q));
    }
    return found;
  };

  // Lies in a folder that is new as well, so a watch on the existing folders alone would not be
  // enough.
  MakeSong(library / "new/zebra crossing.wav", {"Zebra Crossing", "Band", "Second"});
  EXPECT_EQ(waitFor("zebra", {"Zebra Crossing"}), Strings{"Zebra Crossing"});

  // Taken before the tags change, since afterwards the song no longer answers to its old title.
  const std::string oldId = IdOf(service, "old");
  songstest::WriteTags(library / "old.wav", {"Renamed Song", "Band", "First"});
  EXPECT_EQ(waitFor("renamed", {"Renamed Song"}), Strings{"Renamed Song"});
  EXPECT_EQ(IdOf(service, "renamed"), oldId);  // the same file keeps its id

  fs::remove(library / "new/zebra crossing.wav");
  EXPECT_EQ(waitFor("zebra", {}), Strings{});
}

TEST(IdTest, IdsStayTheSameAcrossRestartsAndMoves) {
  TempFolder first("ids");
  const Strings titles = {"One", "Two", "Three", "Four"};
  MakeSong(first / "one.wav", {"One", "", ""});
  MakeSong(first / "sub/two.ogg", {"Two", "", ""});
  MakeSong(first / "sub/deeper/three.flac", {"Three", "", ""});
  MakeSong(first / "Fünf Vier.wav", {"Four", "", ""});
  // Starts a process of its own for each call and ends it on return, so two calls on one folder
  // amount to a restart.
  const auto ids = [&](const fs::path& library) {
    SongsProcess service(library);
    Strings out;
    for (const auto& t : titles) out.push_back(IdOf(service, t));
    return out;
  };
  const Strings before = ids(first.Path());
  ASSERT_EQ(before.size(), titles.size());
  for (const auto& id : before) {
    // Also catches a song that was not found, for which IdOf gives an empty string.
    EXPECT_EQ(id.size(), 11u);
    // The URL-safe Base64 letters, which can stand in a path or a query without escaping.
    EXPECT_EQ(
        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << id;
  }
  // A set drops duplicates, so equal sizes mean that no two songs share an id.
  EXPECT_EQ(std::set<std::string>(before.begin(), before.end()).size(), before.size());

  EXPECT_EQ(ids(first.Path()), before);
  TempFolder second("ids-moved");
  // Copies the contents into the second folder, subfolders included. The paths within the library
  // stay the same while the folder above them differs, so an id must not depend on where the
  // library lies.
  fs::copy(first.Path(), second.Path(), fs::copy_options::recursive);
  EXPECT_EQ(ids(second.Path()), before);
}

TEST(CommandLineTest, BadArgumentsAndATakenPortEndWithAMessage) {
  TempFolder library("cli");
  // Holds its port through the loop below, because the last case needs it taken.
  SongsProcess running(library.Path());
  ASSERT_TRUE(running.Ok());
  // Code 2 is for arguments that make no sense, such as port 70000 when the highest is 65535. Code
  // 1 is for well-formed ones the service cannot start with. The missing library comes with port
  // 0, which lets the system pick a free port, so that failure cannot come from the port.
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--port", "http"}, 2},
      {{"--port", "70000"}, 2},
      {{"--library"}, 2},
      {{"--colour", "blue"}, 2},
      {{"--notice", ""}, 2},
      {{"--library", (library / "missing").string(), "--port", "0"}, 1},
      {{"--library", library.Path().string(), "--port", std::to_string(running.Port())}, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {VINDARO_SONGS_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto out = testsupport::Run(argv);
    EXPECT_EQ(out.exitCode, c.code) << c.args.front();
  }
  EXPECT_EQ(running.Stop(), 0);  // SIGTERM ends it cleanly
}
