// The real vindaro-songs without a saved index answers while it first scans its library:
// searches find the songs read so far, none of the library's songs is sent to the video site
// meanwhile, and once the scan is done every song is found. The scan is held after its first
// song through the service's test seam (VINDARO_SONGS_TEST_HOLD_SCAN: while that file exists,
// the scan waits after each song it handed on), so nothing depends on the machine's speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "songs/http/Pages.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::MakeSong;
using songstest::SongsProcess;
using songstest::TempFolder;
using songstest::Titles;
using Strings = std::vector<std::string>;

namespace {

constexpr int kSongs = 12;

class FirstScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < kSongs; ++i) {
      const std::string title = "Copper " + std::to_string(i);
      MakeSong(library_ / ("Album " + std::to_string(i % 3)) / (std::to_string(i) + ".wav"),
               {title, "Band", "Album"});
      all_.push_back(title);
    }
    std::sort(all_.begin(), all_.end());
    std::ofstream(hold_ / "hold") << "held\n";
    songstest::ScopedEnv held("VINDARO_SONGS_TEST_HOLD_SCAN", (hold_ / "hold").string());
    service_.emplace(
        library_.Path(),
        Strings{"--yt-dlp", standIn_.Program().string(), "--cache", cache_.Path().string()}, false);
    ASSERT_TRUE(service_->Ok());
  }

  // What `q` finds once the held scan has handed on its first song.
  Strings FirstFound(const std::string& q) const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    Strings found = Titles(service_->Search(q));
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      found = Titles(service_->Search(q));
    }
    return found;
  }

  void Release() {
    fs::remove(hold_ / "hold");
    ASSERT_TRUE(songstest::AwaitFirstScan(service_->Port()));
  }

  TempFolder library_{"first-scan"};
  TempFolder hold_{"first-scan-hold"};
  TempFolder cache_{"first-scan-cache"};
  TempFolder bin_{"first-scan-bin"};
  songstest::StandInYtDlp standIn_{bin_.Path()};
  Strings all_;
  std::optional<SongsProcess> service_;
};

}  // namespace

TEST_F(FirstScanTest, SearchesFindTheSongsReadSoFarThenAll) {
  const Strings first = FirstFound("copper");
  ASSERT_EQ(first.size(), 1u) << "the scan is held after its first song";
  EXPECT_TRUE(std::binary_search(all_.begin(), all_.end(), first[0])) << first[0];
  // Still held: the same song, and the library page says the list is not whole yet.
  EXPECT_EQ(Titles(service_->Search("copper")), first);
  const auto page = service_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find(std::string(songs::kScanningNote) + ": 1 song found so far"),
            std::string::npos)
      << page->body;

  Release();
  Strings found = Titles(service_->Search("copper"));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, all_);
  EXPECT_EQ(service_->Get("/")->body.find(songs::kScanningNote), std::string::npos);
  EXPECT_TRUE(standIn_.Runs().empty());
}

// A song the scan has not reached may be in the library: its search stays on this machine,
// even with leave to go online. Once the scan is done, a search the library cannot answer goes
// online as always.
TEST_F(FirstScanTest, SearchesTheScanCannotAnswerYetGoToNoVideoSite) {
  ASSERT_EQ(FirstFound("copper").size(), 1u);
  standIn_.Answer(songstest::CannedAnswer("Zb7-_q0cRsX", "Zebra Crossing", "http://127.0.0.1:9/"));
  EXPECT_EQ(Titles(service_->SearchOnline("zebra")), Strings{});
  EXPECT_TRUE(standIn_.Runs().empty());

  Release();
  EXPECT_EQ(Titles(service_->SearchOnline("zebra")), Strings{"Zebra Crossing"});
  EXPECT_EQ(standIn_.Runs().size(), 1u);
}

// Ended while it scans, the service ends at once (the scan is still held) and saves no index of
// part of the library: the next start scans it whole again.
TEST_F(FirstScanTest, AScanCutShortIsNotSaved) {
  ASSERT_EQ(FirstFound("copper").size(), 1u);
  EXPECT_EQ(service_->Stop(), 0);
  for (const auto& e : fs::recursive_directory_iterator(cache_.Path()))
    EXPECT_NE(e.path().extension(), ".index") << e.path();
}
