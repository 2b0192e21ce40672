// The real vindaro-songs keeps its index current while it runs: files and folders added,
// renamed and removed show in searches within two seconds, whether its folders are watched or,
// past the watches it may use, looked at every second.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/songs/SongsSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::MakeSong;
using songstest::SongsProcess;
using songstest::TempFolder;
using songstest::Titles;
using Strings = std::vector<std::string>;

namespace {

constexpr auto kWithin = 2s;

// The titles `q` finds once they are `want`, or what it found when the time was up.
Strings TitlesWithin(const SongsProcess& service, const std::string& q, const Strings& want) {
  const auto deadline = std::chrono::steady_clock::now() + kWithin;
  Strings found = Titles(service.Search(q));
  while (found != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(25ms);
    found = Titles(service.Search(q));
  }
  return found;
}

}  // namespace

// Watched folders (the default), only the library's own folder watched, and none: the rest are
// looked at by their time, as where the system's watches run out.
class LiveIndexTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override {
    MakeSong(library_ / "Band/First/one.wav", {"Harbour One", "Band", "First"});
    MakeSong(library_ / "Band/First/two.wav", {"Harbour Two", "Band", "First"});
    MakeSong(library_ / "top.wav", {"Top Song", "Solo", ""});
    service_.emplace(library_.Path(), GetParam());
    ASSERT_TRUE(service_->Ok());
    ASSERT_EQ(Titles(service_->Search("harbour")), (Strings{"Harbour One", "Harbour Two"}));
  }
  TempFolder library_{"live"};
  std::optional<SongsProcess> service_;
};

TEST_P(LiveIndexTest, FilesAddedRenamedAndRemovedShowWithinTwoSeconds) {
  const SongsProcess& s = *service_;
  MakeSong(library_ / "Band/First/three.wav", {"Harbour Three", "Band", "First"});
  EXPECT_EQ(TitlesWithin(s, "harbour", {"Harbour One", "Harbour Three", "Harbour Two"}),
            (Strings{"Harbour One", "Harbour Three", "Harbour Two"}));

  MakeSong(library_ / "new zebra.wav");  // in the library's own folder, found by its name
  EXPECT_EQ(TitlesWithin(s, "zebra", {"new zebra"}), Strings{"new zebra"});

  fs::rename(library_ / "new zebra.wav", library_ / "Band/First/okapi.wav");
  EXPECT_EQ(TitlesWithin(s, "okapi", {"okapi"}), Strings{"okapi"});
  EXPECT_EQ(TitlesWithin(s, "zebra", {}), Strings{});

  // A file changed in place leaves its folder's time alone: where the folder is watched, it
  // shows at once; elsewhere at the next look at every file (30 s), not waited for here.
  if (GetParam().empty() || GetParam()[1] != "0") {
    songstest::WriteTags(library_ / "top.wav", {"Retitled", "Solo", ""});
    EXPECT_EQ(TitlesWithin(s, "retitled", {"Retitled"}), Strings{"Retitled"});
  }

  fs::remove(library_ / "Band/First/one.wav");
  EXPECT_EQ(TitlesWithin(s, "harbour", {"Harbour Three", "Harbour Two"}),
            (Strings{"Harbour Three", "Harbour Two"}));
}

TEST_P(LiveIndexTest, FoldersAddedMovedAndDeletedShowWithinTwoSeconds) {
  const SongsProcess& s = *service_;
  // A folder made with songs in it at once, as a copy or an unpacked album makes it.
  TempFolder outside("live-outside");
  MakeSong(outside / "Album/a.wav", {"Lantern A", "Guest", "Album"});
  MakeSong(outside / "Album/disc2/b.wav", {"Lantern B", "Guest", "Album"});
  fs::rename(outside / "Album", library_ / "Guest");
  EXPECT_EQ(TitlesWithin(s, "lantern", {"Lantern A", "Lantern B"}),
            (Strings{"Lantern A", "Lantern B"}));

  fs::rename(library_ / "Guest", library_ / "Band/Guest");  // moved inside: same songs, new paths
  EXPECT_EQ(TitlesWithin(s, "band+lantern", {"Lantern A", "Lantern B"}),
            (Strings{"Lantern A", "Lantern B"}));
  MakeSong(library_ / "Band/Guest/disc2/c.wav", {"Lantern C", "Guest", "Album"});
  EXPECT_EQ(TitlesWithin(s, "lantern", {"Lantern A", "Lantern B", "Lantern C"}),
            (Strings{"Lantern A", "Lantern B", "Lantern C"}));

  // A deleted folder takes its songs with it, calmly; one made again in its place is read anew.
  fs::remove_all(library_ / "Band");
  EXPECT_EQ(TitlesWithin(s, "harbour", {}), Strings{});
  EXPECT_EQ(TitlesWithin(s, "lantern", {}), Strings{});
  EXPECT_EQ(Titles(s.Search("top")), Strings{"Top Song"});
  MakeSong(library_ / "Band/First/one.wav", {"Harbour Again", "Band", "First"});
  EXPECT_EQ(TitlesWithin(s, "harbour", {"Harbour Again"}), Strings{"Harbour Again"});

  // Moved out of the library: gone.
  fs::rename(library_ / "Band", outside / "Band");
  EXPECT_EQ(TitlesWithin(s, "harbour", {}), Strings{});
}

INSTANTIATE_TEST_SUITE_P(Watches, LiveIndexTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--most-watches", "1"},
                                           std::vector<std::string>{"--most-watches", "0"}),
                         [](const auto& info) {
                           return info.param.empty() ? std::string("Every")
                                                     : "AtMost" + info.param[1];
                         });

// Searches while the library changes under them, from several clients at once: every answer
// is a whole feed (the index is swapped whole, never changed in place).
TEST(LiveIndexLoadTest, SearchesDuringChangesAreAlwaysWhole) {
  TempFolder library("live-load");
  for (int i = 0; i < 20; ++i)
    MakeSong(library / ("a/" + std::to_string(i) + ".wav"),
             {"Copper " + std::to_string(i), "", ""});
  SongsProcess service(library.Path());
  ASSERT_TRUE(service.Ok());
  std::atomic<bool> done = false;
  std::atomic<int> broken = 0;
  std::vector<std::thread> clients;
  for (int c = 0; c < 3; ++c)
    clients.emplace_back([&] {
      while (!done) {
        const std::string feed = service.Search("copper");
        if (feed.find("</feed>") == std::string::npos || Titles(feed).size() < 10) ++broken;
      }
    });
  for (int i = 20; i < 60; ++i) {
    MakeSong(library / ("b/" + std::to_string(i) + ".wav"),
             {"Copper " + std::to_string(i), "", ""});
    if (i % 4 == 0) fs::remove(library / ("b/" + std::to_string(i - 2) + ".wav"));
    std::this_thread::sleep_for(10ms);
  }
  done = true;
  for (auto& c : clients) c.join();
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(TitlesWithin(service, "copper+59", {"Copper 59"}), Strings{"Copper 59"});
  EXPECT_EQ(TitlesWithin(service, "copper+54", {}), Strings{});
}
