// How long each song plays and its picture, as the real vindaro-songs tells them: library songs
// from their files (length from the decoder, the cover embedded in the tags), online songs from
// yt-dlp's answer (the thumbnail fetched, checked and kept with the song). Read back through the
// widget's own reader of search answers.
#include <gtest/gtest.h>

#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::EmbedPicture;
using songstest::Entries;
using songstest::MakeSong;
using songstest::SongsProcess;
using songstest::TempFolder;
using songstest::TinyPng;

namespace {

// The path and query of an art address on the service.
std::string Target(const std::string& url, const SongsProcess& service) {
  const std::string origin = service.Origin();
  return url.starts_with(origin) ? url.substr(origin.size()) : url;
}

}  // namespace

class LibraryArtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSong(library_ / "cover.ogg", {"Copper Sky", "Ana", ""}, 440, 3.0);
    MakeSong(library_ / "cover.flac", {"Flint Road", "Bo", ""}, 550, 2.0);
    ASSERT_TRUE(EmbedPicture(library_ / "cover.flac", TinyPng()));
    // A back cover only is still the song's picture; markup in a picture frame is none.
    MakeSong(library_ / "back.flac", {"Amber Gate", "Cy", ""}, 660, 2.0);
    ASSERT_TRUE(EmbedPicture(library_ / "back.flac", TinyPng(), "image/png", 4));
    MakeSong(library_ / "markup.flac", {"Slate Field", "Di", ""}, 660, 2.0);
    ASSERT_TRUE(EmbedPicture(library_ / "markup.flac", "<html><script>x()</script></html>"));
    MakeSong(library_ / "plain.wav", {"Pearl Lake", "Ed", ""}, 330, 4.0);
  }

  TempFolder library_{"art-library"};
  TempFolder cache_{"art-cache"};
};

TEST_F(LibraryArtTest, FeedTellsLengthAndPictureAndTheArtPageServesIt) {
  const struct {
    const char* search;
    std::int64_t seconds;
    bool art;
  } cases[] = {{"copper", 3, false},
               {"flint", 2, true},
               {"amber", 2, true},
               {"slate", 2, false},
               {"pearl", 4, false}};
  // Twice: scanned, then from the saved index of the first run.
  for (int run = 0; run < 2; ++run) {
    SongsProcess service(library_.Path(), {"--cache", cache_.Path().string()});
    ASSERT_TRUE(service.Ok());
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.search) + ", run " + std::to_string(run));
      const auto entries = Entries(service.Search(c.search));
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].seconds, c.seconds);
      const std::string page = "/art?v=" + entries[0].id;
      if (c.art) {
        EXPECT_EQ(entries[0].art, service.Origin() + page);
      } else {
        EXPECT_EQ(entries[0].art, "");
      }
      const auto art = service.Get(page);
      ASSERT_TRUE(art);
      EXPECT_EQ(art->status, c.art ? 200 : 404);
      if (c.art) {
        EXPECT_EQ(art->body, TinyPng());
        EXPECT_EQ(art->get_header_value("Content-Type"), "image/png");
      }
    }
    const auto unknown = service.Get("/art?v=AAAAAAAAAAA");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    const auto none = service.Get("/art");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 404);
  }
}

// A picture taken out of a song after the scan: the page finds none and says so calmly.
TEST_F(LibraryArtTest, PictureGoneSinceTheScanIsNotFound) {
  SongsProcess service(library_.Path());
  ASSERT_TRUE(service.Ok());
  const auto entries = Entries(service.Search("flint"));
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_FALSE(entries[0].art.empty());
  fs::remove(library_ / "cover.flac");
  fs::create_directory(library_ / "cover.flac");  // not even a file now
  const auto art = service.Get(Target(entries[0].art, service));
  ASSERT_TRUE(art);
  EXPECT_EQ(art->status, 404);
}

class OnlineArtTest : public ::testing::Test {
 protected:
  static constexpr const char* kId = "Th4mb-nail1";

  void SetUp() override {
    MakeSong(library_ / "1.wav", {"Blue Harbour", "Quayside", "Tides"});
    ASSERT_TRUE(stream_.Ok());
    pictures_.Routes().Get("/png", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(TinyPng(), "image/png");
    });
    // Markup sent as a picture, and a picture far larger than any cover.
    pictures_.Routes().Get("/markup", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<html><body>not a picture</body></html>", "image/png");
    });
    pictures_.Routes().Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(TinyPng() + std::string(9 * 1024 * 1024, '\0'), "image/png");
    });
    ASSERT_TRUE(pictures_.Start());
  }
  std::vector<std::string> Args(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"--yt-dlp", standIn_.Program().string(), "--cache",
                                     cache_.Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  fs::path Kept(const std::string& ext) const {
    return cache_ / ("online/" + std::string(kId) + ext);
  }

  TempFolder library_{"online-art-library"};
  TempFolder cache_{"online-art-cache"};
  TempFolder bin_{"online-art-bin"};
  std::string audio_ = testsupport::SineWav(660, 0.5);
  songstest::StreamServer stream_{audio_};
  songstest::StandInYtDlp standIn_{bin_.Path()};
  testsupport::HttpServer pictures_;
};

TEST_F(OnlineArtTest, ThumbnailIsServedAndKeptWithTheSongAndItsLength) {
  standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", stream_.Url(), "wav",
                                          pictures_.Origin() + "/png"));
  {
    SongsProcess service(library_.Path(), Args());
    ASSERT_TRUE(service.Ok());
    const auto entries = Entries(service.SearchOnline("zebra"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].seconds, 2);  // the stand-in's "duration"
    ASSERT_EQ(entries[0].art, service.Origin() + "/art?v=" + kId);
    const auto art = service.Get(Target(entries[0].art, service));
    ASSERT_TRUE(art);
    EXPECT_EQ(art->status, 200);
    EXPECT_EQ(art->body, TinyPng());
    EXPECT_EQ(art->get_header_value("Content-Type"), "image/png");
    const auto heard = service.Get(std::string("/v/") + kId, {{"Range", "bytes=0-"}});
    ASSERT_TRUE(heard);
    ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(Kept(".audio")); }, 10s));
    EXPECT_TRUE(fs::exists(Kept(".art")));
  }
  // Heard before: answered from the cache with no yt-dlp and no picture server, and the same
  // length and picture.
  fs::remove(standIn_.Program());
  pictures_.Stop();
  SongsProcess offline(library_.Path(), Args({"--offline"}));
  ASSERT_TRUE(offline.Ok());
  const auto again = Entries(offline.Search("zebra"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].seconds, 2);
  ASSERT_EQ(again[0].art, offline.Origin() + "/art?v=" + kId);
  const auto art = offline.Get(Target(again[0].art, offline));
  ASSERT_TRUE(art);
  EXPECT_EQ(art->status, 200);
  EXPECT_EQ(art->body, TinyPng());
}

// What a thumbnail address leads to is checked, and nothing unchecked is kept or served.
TEST_F(OnlineArtTest, ThumbnailThatIsNoPictureIsNeitherServedNorKept) {
  const struct {
    const char* name;
    std::string url;  // "SELF": the service's own art page
  } cases[] = {
      {"markup", pictures_.Origin() + "/markup"},
      {"too large", pictures_.Origin() + "/huge"},
      {"missing", pictures_.Origin() + "/nothing-here"},
      {"the service itself", "SELF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder cache("online-art-bad");
    std::vector<std::string> args = {"--yt-dlp", standIn_.Program().string(), "--cache",
                                     cache.Path().string()};
    // The service's port is known once it runs; the stand-in is asked only at the search.
    SongsProcess service(library_.Path(), args);
    ASSERT_TRUE(service.Ok());
    const std::string url = c.url == "SELF" ? service.Origin() + "/art?v=" + kId : c.url;
    standIn_.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", stream_.Url(), "wav", url));
    const auto entries = Entries(service.SearchOnline("zebra"));
    ASSERT_EQ(entries.size(), 1u);
    const auto art = service.Get(Target(entries[0].art, service));
    ASSERT_TRUE(art);
    EXPECT_EQ(art->status, 404);
    EXPECT_FALSE(fs::exists(cache / (std::string("online/") + kId + ".art")));
  }
}
