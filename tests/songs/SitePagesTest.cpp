// The pages the widget's buttons open (home, sharing, getting Vindaro) and its update notice,
// from the real vindaro-songs over real HTTP.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "songs/http/Pages.h"
#include "tests/songs/SongsSupport.h"

namespace fs = std::filesystem;
using songstest::Entries;
using songstest::MakeSong;
using songstest::SongsProcess;
using songstest::TempFolder;
using Strings = std::vector<std::string>;

namespace {

// The text after each `open` up to the next `close`, in order.
Strings AllBetween(const std::string& text, const std::string& open, const std::string& close) {
  Strings found;
  for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const auto begin = at + open.size();
    const auto end = text.find(close, begin);
    if (end == std::string::npos) break;
    found.push_back(text.substr(begin, end - begin));
  }
  return found;
}

struct Link {
  std::string target, text;
};
bool operator==(const Link& a, const Link& b) {
  return a.target == b.target && a.text == b.text;
}

// The page's links to watch pages, in order, with their text as sent (escaped).
std::vector<Link> SongLinks(const std::string& html) {
  std::vector<Link> links;
  for (const std::string& a : AllBetween(html, "<a href='/watch?v=", "</a>")) {
    const auto quote = a.find("'>");
    if (quote == std::string::npos) continue;
    links.push_back({"/watch?v=" + a.substr(0, quote), a.substr(quote + 2)});
  }
  return links;
}

Strings Texts(const std::vector<Link>& links) {
  Strings texts;
  for (const Link& l : links) texts.push_back(l.text);
  return texts;
}

// Whether every element that is opened is closed, in order (void elements need no end tag).
// Markup that leaked from a name unescaped shows here as an element the page never closes.
::testing::AssertionResult WellNested(const std::string& html) {
  static const Strings kVoid = {"meta", "input", "br", "hr", "img", "link"};
  Strings open;
  for (auto at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 2, "<!") == 0) continue;  // the doctype
    const bool closing = html.compare(at, 2, "</") == 0;
    const auto begin = at + (closing ? 2 : 1);
    const auto end = html.find_first_of(" >", begin);
    if (end == std::string::npos) return ::testing::AssertionFailure() << "cut tag at " << at;
    const std::string name = html.substr(begin, end - begin);
    if (!closing) {
      if (std::find(kVoid.begin(), kVoid.end(), name) == kVoid.end()) open.push_back(name);
    } else if (open.empty() || open.back() != name) {
      return ::testing::AssertionFailure()
             << "</" << name << "> closes <" << (open.empty() ? "" : open.back()) << ">";
    } else {
      open.pop_back();
    }
  }
  if (!open.empty()) return ::testing::AssertionFailure() << "<" << open.back() << "> not closed";
  return ::testing::AssertionSuccess();
}

// A page as a browser should get it: small HTML5 in UTF-8 that runs nothing and fetches
// nothing from elsewhere.
void ExpectPage(const httplib::Result& res, const std::string& target) {
  ASSERT_TRUE(res) << target;
  EXPECT_EQ(res->status, 200) << target;
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << target;
  const std::string& html = res->body;
  EXPECT_EQ(html.rfind("<!doctype html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>", 0), 0u)
      << target << "\n"
      << html;
  const Strings titles = AllBetween(html, "<title>", "</title>");
  ASSERT_EQ(titles.size(), 1u) << target;
  EXPECT_FALSE(titles[0].empty()) << target;
  EXPECT_EQ(html.find("<script"), std::string::npos) << target;
  EXPECT_EQ(html.find("://"), std::string::npos) << target;  // no other origin
  EXPECT_TRUE(WellNested(html)) << target << "\n" << html;
}

}  // namespace

// Songs whose names sort differently from their paths, and names that hold markup.
class SitePagesTest : public songstest::LibrarySuite {
 protected:
  static void SetUpTestSuite() {
    StartLibrary("pages", [](const TempFolder& l) {
      MakeSong(l / "a/1.wav", {"Blue Harbour", "Quayside", "Tides"});
      MakeSong(l / "a/2.wav", {"<script>alert('x')</script>", "Tom & \"Jerry\"", "Odd"});
      MakeSong(l / "b/<script>tune.wav");
      MakeSong(l / "c/evening.wav");
      MakeSong(l / "d/Apple Tree.wav", {"apple tree", "Orchard", ""});
      MakeSong(l / "e/Harbour Lights.wav", {"Harbour Lights", "Quayside", "Tides"});
    });
  }

  std::string Body(const std::string& target) const {
    const auto res = service_->Get(target);
    return res && res->status == 200 ? res->body : std::string();
  }
};

TEST_F(SitePagesTest, EachPageTheWidgetOpensIsASmallHtmlPage) {
  for (const std::string& target :
       Strings{"/", "/blog/", "/blog/?q=harbour", "/?q=harbour", "/blog/?q=zzzz",
               "/blog/?q=%3Cscript%3E+%22%27%26", "/blog/?q=%00%FF%0D%0A", "/blog/playlists/",
               "/blog/download"})
    ExpectPage(service_->Get(target), target);
}

TEST_F(SitePagesTest, LibraryListsItsSongsByTitleEachLinkingToItsWatchPage) {
  const std::string home = Body("/blog/");
  EXPECT_EQ(Body("/"), home);
  const auto links = SongLinks(home);
  EXPECT_EQ(Texts(links),
            (Strings{"&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;", "&lt;script&gt;tune",
                     "apple tree", "Blue Harbour", "evening", "Harbour Lights"}));
  EXPECT_NE(home.find("6 songs"), std::string::npos) << home;
  EXPECT_NE(home.find("Blue Harbour</a> – Quayside</li>"), std::string::npos) << home;
  for (const Link& link : links) {
    const auto watch = service_->Get(link.target);
    ASSERT_TRUE(watch) << link.target;
    EXPECT_EQ(watch->status, 200) << link.target;
    EXPECT_NE(watch->body.find("<h1>" + link.text + "</h1>"), std::string::npos) << link.target;
    ExpectPage(watch, link.target);
  }
}

TEST_F(SitePagesTest, NamesFromFilesTagsAndTheQueryShowAsText) {
  for (const std::string& target :
       Strings{"/blog/", "/blog/playlists/", "/blog/?q=script", "/blog/?q=%3Cscript%3E"}) {
    const std::string html = Body(target);
    EXPECT_EQ(html.find("<script"), std::string::npos) << target;
    EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos)
        << target << "\n"
        << html;
    EXPECT_NE(html.find("&lt;script&gt;tune"), std::string::npos) << target;
    EXPECT_NE(html.find("Tom &amp; &quot;Jerry&quot;"), std::string::npos) << target;
  }
  // What was typed comes back in the box and the heading, as text.
  const std::string typed = Body("/blog/?q=%3Cscript%3E+%22%27%26");
  EXPECT_NE(typed.find("value='&lt;script&gt; &quot;&#39;&amp;'"), std::string::npos) << typed;
  EXPECT_NE(typed.find("<h1>Songs for “&lt;script&gt; &quot;&#39;&amp;”</h1>"), std::string::npos)
      << typed;
}

// The box sends its words where its form says; that page lists what the widget's search finds,
// in the same order.
TEST_F(SitePagesTest, SearchBoxLeadsToThePageOfItsMatches) {
  for (const std::string& page : Strings{"/", "/blog/", "/blog/playlists/"}) {
    const std::string html = Body(page);
    const Strings actions = AllBetween(html, "<form action='", "'");
    ASSERT_EQ(actions.size(), 1u) << page;
    EXPECT_NE(html.find("method='get'"), std::string::npos) << page;
    const Strings fields = AllBetween(html, "<input type='search' name='", "'");
    ASSERT_EQ(fields.size(), 1u) << page;

    const struct {
      std::string q;  // as a browser sends a form's words
      std::size_t matches;
    } cases[] = {{"harbour", 2}, {"QUAYSIDE+-lights", 1}, {"tune", 1}, {"zzzz", 0}};
    for (const auto& c : cases) {
      const auto res = service_->Get(actions[0] + "?" + fields[0] + "=" + c.q);
      ExpectPage(res, page + " " + c.q);
      Strings listed, found;
      for (const Link& l : SongLinks(res->body)) listed.push_back(l.target.substr(9));
      for (const auto& e : Entries(service_->Search(c.q))) found.push_back(e.id);
      EXPECT_EQ(listed, found) << c.q;
      EXPECT_EQ(listed.size(), c.matches) << c.q;
      if (c.matches == 0) {
        EXPECT_NE(res->body.find("No song matches"), std::string::npos) << c.q;
      }
    }
  }
  // No words: the library as it is.
  EXPECT_EQ(SongLinks(Body("/blog/?q=+")), SongLinks(Body("/blog/")));
}

TEST_F(SitePagesTest, SharingPageSaysWhatSharingIsAndListsTheSongs) {
  const std::string html = Body("/blog/playlists/");
  EXPECT_NE(html.find("Nothing is uploaded"), std::string::npos) << html;
  EXPECT_NE(html.find("names of the songs you like"), std::string::npos) << html;
  EXPECT_EQ(SongLinks(html), SongLinks(Body("/blog/")));
}

TEST_F(SitePagesTest, DownloadPageGivesTheSetUpCommands) {
  const std::string html = Body("/blog/download");
  for (const std::string& says :
       Strings{"clone", "<code>./run.sh</code>", "<code>./test.sh</code>"})
    EXPECT_NE(html.find(says), std::string::npos) << says << "\n" << html;
}

TEST_F(SitePagesTest, OtherPathsAreNotFound) {
  for (const std::string& target :
       Strings{"/blog", "/blog/x", "/blog//", "/blog/playlists", "/blog/playlists/x",
               "/blog/download/", "/blog/download.html", "/images/", "/images/synch.dat/x",
               "/images/synch", "/index.html"}) {
    const auto res = service_->Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 404) << target;
    EXPECT_EQ(res->body.find('<'), std::string::npos) << target;
  }
}

TEST_F(SitePagesTest, HeadAnswersLikeGetWithoutABody) {
  httplib::Client client("127.0.0.1", service_->Port());
  for (const std::string& target : Strings{"/", "/blog/", "/blog/?q=harbour", "/blog/playlists/",
                                           "/blog/download", "/blog/nothing"}) {
    const auto get = service_->Get(target);
    const auto head = client.Head(target);
    ASSERT_TRUE(get && head) << target;
    EXPECT_EQ(head->status, get->status) << target;
    EXPECT_EQ(head->get_header_value("Content-Type"), get->get_header_value("Content-Type"))
        << target;
    EXPECT_EQ(head->get_header_value("Content-Length"), std::to_string(get->body.size())) << target;
    EXPECT_TRUE(head->body.empty()) << target;
  }
}

TEST_F(SitePagesTest, PagesTakeNoOtherMethod) {
  httplib::Client client("127.0.0.1", service_->Port());
  for (const std::string& target :
       Strings{"/", "/blog/", "/blog/playlists/", "/images/synch.dat"}) {
    const auto post = client.Post(target, "q=harbour", "application/x-www-form-urlencoded");
    ASSERT_TRUE(post) << target;
    EXPECT_EQ(post->status, 405) << target;
    EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD") << target;
  }
}

// A library far larger than a page: the page lists its first songs by title, says how many
// there are, and the search box finds the others.
TEST(LargeLibraryPageTest, ListsTheFirstSongsByTitleAndTheCount) {
  TempFolder library("pages-large");
  const std::size_t total = songs::kListedSongs + 30;
  // Path order ("Track 1", "Track 10", "Track 100" …) is not the order a person reads.
  for (std::size_t n = total; n >= 1; --n)
    std::ofstream(library / ("Track " + std::to_string(n) + ".wav")).close();
  SongsProcess service(library.Path());
  ASSERT_TRUE(service.Ok());

  Strings expected;
  for (std::size_t n = 1; n <= songs::kListedSongs; ++n)
    expected.push_back("Track " + std::to_string(n));
  for (const std::string& target : Strings{"/blog/", "/blog/playlists/"}) {
    const auto res = service.Get(target);
    ExpectPage(res, target);
    EXPECT_EQ(Texts(SongLinks(res->body)), expected) << target;
    EXPECT_NE(res->body.find(std::to_string(total) + " songs"), std::string::npos) << res->body;
  }
  const auto last = service.Get("/blog/?q=track+" + std::to_string(total));
  ASSERT_TRUE(last);
  EXPECT_EQ(Texts(SongLinks(last->body)), Strings{"Track " + std::to_string(total)});
  // A search that most songs answer is bounded too.
  const auto many = service.Get("/blog/?q=track");
  ASSERT_TRUE(many);
  EXPECT_EQ(SongLinks(many->body).size(), songs::kListedSongs);
}

// The update notice the widget fetches at start: a file given to the service, or none.
class NoticeTest : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) const {
    std::ofstream(notice_, std::ios::binary | std::ios::trunc) << bytes;
  }
  httplib::Result Fetch(const SongsProcess& service) const {
    return service.Get("/images/synch.dat");
  }

  TempFolder library_{"notice-library"};
  TempFolder folder_{"notice"};
  fs::path notice_ = folder_ / "synch.dat";
};

TEST_F(NoticeTest, TheFileIsServedAsItIsWhenAsked) {
  // Bytes a text reader would change: CR LF, NUL, invalid UTF-8, no final line feed.
  const std::string first("Version 2\r\nline\0two\xff\xfe", 20);
  Write(first);
  SongsProcess service(library_.Path(), {"--notice", notice_.string()});
  ASSERT_TRUE(service.Ok());

  auto res = Fetch(service);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/octet-stream");
  EXPECT_TRUE(res->body == first) << res->body.size() << " bytes";

  // Edited while the service runs: the next fetch has the new bytes.
  const std::string second = "Version 3\n";
  Write(second);
  res = Fetch(service);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, second);

  fs::remove(notice_);
  res = Fetch(service);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);

  Write("");
  res = Fetch(service);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(res->body.empty());
}

TEST_F(NoticeTest, NoReadableFileIsNoNotice) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // would hold the request if it were waited on
  const struct {
    std::string what;
    std::vector<std::string> args;
  } cases[] = {
      {"no --notice", {}},
      {"a missing file", {"--notice", (folder_ / "missing.dat").string()}},
      {"a folder", {"--notice", folder_.Path().string()}},
      {"a pipe", {"--notice", fifo.string()}},
  };
  for (const auto& c : cases) {
    SongsProcess service(library_.Path(), c.args);
    ASSERT_TRUE(service.Ok()) << c.what;
    const auto res = Fetch(service);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, 404) << c.what;
    // The pages are there all the same.
    const auto home = service.Get("/blog/");
    ASSERT_TRUE(home) << c.what;
    EXPECT_EQ(home->status, 200) << c.what;
  }
}
