// The saved index: read back at the next start and checked against the library; never trusted
// when it is damaged, foreign or made to harm; and never needed for the service to work.
#include <gtest/gtest.h>
#include <signal.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "songs/library/Catalogue.h"
#include "songs/library/Ranking.h"
#include "tests/songs/SongsSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::MakeSong;
using songstest::TempFolder;
using Strings = std::vector<std::string>;

namespace {

// Every song as "path: title / artist / album".
Strings Described(const songs::Index& index) {
  Strings out;
  for (std::size_t i = 0; i < index.Size(); ++i)
    out.push_back(index.Relative(i) + ": " + index.Title(i) + " / " + std::string(index.Artist(i)) +
                  " / " + std::string(index.Album(i)));
  return out;
}

// What `catalogue` holds once it is `want`, or when the time was up.
Strings DescribedWithin(const songs::Catalogue& catalogue, const Strings& want) {
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  Strings found = Described(*catalogue.Current());
  while (found != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(25ms);
    found = Described(*catalogue.Current());
  }
  return found;
}

// A catalogue without a saved index scans in the background: waited for where the whole
// library is wanted, and before it ends, as a scan cut short is not saved.
void AwaitScan(const songs::Catalogue& catalogue) {
  EXPECT_TRUE(catalogue.AwaitFirstScan(30s));
}

void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class SavedIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSong(library_ / "Band/one.wav", {"Harbour One", "Band", "First"});
    MakeSong(library_ / "Band/two.wav", {"Harbour Two", "Band", "First"});
    MakeSong(library_ / "loose.wav");
  }
  songs::CatalogueOptions Options() const { return {cache_ / "songs", 65536, 1000ms, 0, {}}; }
  // The saved index's file after a first start on an empty cache.
  fs::path SaveOnce() {
    fs::path file;
    {
      songs::Catalogue first(library_.Path(), Options());
      EXPECT_FALSE(first.StartedFromSavedIndex());
      AwaitScan(first);
      file = first.SavedIndex();
    }  // saved as it ends
    EXPECT_EQ(file.parent_path(), cache_ / "songs");
    return file;
  }

  TempFolder library_{"saved"};
  TempFolder cache_{"saved-cache"};
  const Strings all_ = {"Band/one.wav: Harbour One / Band / First",
                        "Band/two.wav: Harbour Two / Band / First", "loose.wav: loose /  / "};
};

}  // namespace

TEST_F(SavedIndexTest, TheNextStartReadsItAndCatchesUpWithChangesMadeMeanwhile) {
  const fs::path file = SaveOnce();
  ASSERT_TRUE(fs::is_regular_file(file));
  std::string oneId;
  {
    songs::Catalogue again(library_.Path(), Options());
    EXPECT_TRUE(again.StartedFromSavedIndex());
    const auto index = again.Current();
    EXPECT_EQ(Described(*index), all_);
    oneId = index->Id(0);
    EXPECT_EQ(index->Find(oneId), 0u);
  }
  // While no service runs: a tag changed, a song removed, one added.
  songstest::WriteTags(library_ / "Band/one.wav", {"Harbour Number One", "Band", "First"});
  fs::remove(library_ / "Band/two.wav");
  MakeSong(library_ / "Band/three.wav", {"Harbour Three", "Band", "Second"});
  const Strings now = {"Band/one.wav: Harbour Number One / Band / First",
                       "Band/three.wav: Harbour Three / Band / Second", "loose.wav: loose /  / "};
  songs::Catalogue third(library_.Path(), Options());
  EXPECT_TRUE(third.StartedFromSavedIndex());
  EXPECT_EQ(DescribedWithin(third, now), now);
  EXPECT_EQ(third.Current()->Id(0), oneId);  // the same file keeps its id
}

TEST_F(SavedIndexTest, ADamagedOrForeignIndexIsIgnoredAndMadeAnew) {
  const fs::path file = SaveOnce();
  const std::string good = songstest::ReadFile(file);
  ASSERT_GT(good.size(), 200u);
  std::string foreign;
  {
    TempFolder other("saved-other");
    MakeSong(other / "x.wav", {"Elsewhere", "", ""});
    fs::path otherFile;
    {
      songs::Catalogue elsewhere(other.Path(), Options());
      AwaitScan(elsewhere);
      otherFile = elsewhere.SavedIndex();
    }
    foreign = songstest::ReadFile(otherFile);
    ASSERT_FALSE(foreign.empty());
  }
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x20;
  std::mt19937 random(7);
  std::string garbage(4096, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in half", good.substr(0, good.size() / 2)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"one bit changed", flipped},
      {"garbage", garbage},
      {"its beginning only", good.substr(0, 8)},
      {"another library's", foreign},
  };
  for (const auto& c : cases) {
    WriteBytes(file, c.bytes);
    {
      songs::Catalogue catalogue(library_.Path(), Options());
      EXPECT_FALSE(catalogue.StartedFromSavedIndex()) << c.what;
      AwaitScan(catalogue);
      EXPECT_EQ(Described(*catalogue.Current()), all_) << c.what;
    }
    EXPECT_TRUE(songstest::ReadFile(file) == good) << c.what << ": not made anew";
  }
  // Far larger than an index may be: not even read.
  WriteBytes(file, "");
  fs::resize_file(file, songs::Index::kMostSavedBytes + 1);
  {
    songs::Catalogue catalogue(library_.Path(), Options());
    EXPECT_FALSE(catalogue.StartedFromSavedIndex());
    AwaitScan(catalogue);
    EXPECT_EQ(Described(*catalogue.Current()), all_);
  }
  EXPECT_TRUE(songstest::ReadFile(file) == good);
}

// Temporaries of saves that were killed go at the next start; only those of this library's
// index, not another's, nor names that merely look alike.
TEST_F(SavedIndexTest, TheNextStartRemovesOnlyItsOwnKilledSaves) {
  const fs::path file = SaveOnce();
  const std::string own = file.filename().string();
  const Strings leftovers = {own + ".Ab12Cd", own + ".zZ0987"};
  const Strings others = {own + ".bak",
                          own + ".Ab12C",
                          own + ".Ab12Cd7",
                          own + ".Ab.2Cd",
                          "0123456789abcdef.index.Ab12Cd",
                          "notes.Ab12Cd"};
  for (const auto& name : leftovers) WriteBytes(file.parent_path() / name, "VNDSONGS half");
  for (const auto& name : others) WriteBytes(file.parent_path() / name, "mine");
  {
    songs::Catalogue again(library_.Path(), Options());
    EXPECT_TRUE(again.StartedFromSavedIndex());
    EXPECT_EQ(Described(*again.Current()), all_);
  }
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(file.parent_path() / name)) << name;
  for (const auto& name : others)
    EXPECT_EQ(songstest::ReadFile(file.parent_path() / name), "mine") << name;
}

// An empty library's index has empty parts: it is saved and read back like any other.
TEST(IndexFileTest, AnEmptyLibrarysIndexIsReadBack) {
  std::string bytes;
  ASSERT_TRUE(songs::IndexBuilder().Finish()->Serialize("/music", [&](std::string_view b) {
    bytes += b;
    return true;
  }));
  const auto index = songs::Index::Deserialize(bytes, "/music");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->Size(), 0u);

  TempFolder library("saved-empty");
  TempFolder cache("saved-empty-cache");
  const songs::CatalogueOptions options{cache / "songs", 65536, 1000ms, 0, {}};
  fs::path file;
  {
    songs::Catalogue first(library.Path(), options);
    AwaitScan(first);
    file = first.SavedIndex();
  }
  ASSERT_TRUE(fs::is_regular_file(file));
  songs::Catalogue again(library.Path(), options);
  EXPECT_TRUE(again.StartedFromSavedIndex());
  EXPECT_EQ(again.Current()->Size(), 0u);
}

// A file made to harm carries a right checksum: the checks behind it must hold on their own.
TEST(IndexFileTest, HostileBytesWithARightChecksumAreRefusedOrHarmless) {
  songs::IndexBuilder builder;
  for (const auto& [relative, title, artist, album] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"a/b/one.mp3", "Blue Harbour", "Quayside", "Tides"},
           {"a/two.ogg", "", "Quayside", ""},
           {"c/three.flac", "Café Olé", "Zoë", "Straße"},
           {"four.wav", "Четыре", "", "Tides"}})
    builder.Add({relative, title, artist, album, 1000, 42});
  std::string bytes;
  ASSERT_TRUE(builder.Finish()->Serialize("/music", [&](std::string_view b) {
    bytes += b;
    return true;
  }));
  const auto sealed = [](std::string b) {
    const uLong crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(b.data()), static_cast<uInt>(b.size() - 8));
    const std::uint64_t wide = crc;
    std::memcpy(b.data() + b.size() - 8, &wide, 8);
    return b;
  };
  ASSERT_NE(songs::Index::Deserialize(sealed(bytes), "/music"), nullptr);
  EXPECT_EQ(songs::Index::Deserialize(sealed(bytes), "/elsewhere"), nullptr);

  // Each count of the head (after magic, version, byte order and folding: 48 bytes) made huge,
  // one more and one less.
  for (std::size_t field = 48; field < 112; field += 8)
    for (const std::uint64_t change :
         {std::uint64_t{1} << 60, std::uint64_t{1}, ~std::uint64_t{0}}) {
      std::string b = bytes;
      std::uint64_t count;
      std::memcpy(&count, b.data() + field, 8);
      count = change == 1 ? count + 1 : change == ~std::uint64_t{0} ? count - 1 : change;
      std::memcpy(b.data() + field, &count, 8);
      EXPECT_EQ(songs::Index::Deserialize(sealed(b), "/music"), nullptr) << field;
    }

  std::mt19937 random(11);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string b = bytes;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) {
      const std::size_t at = 112 + random() % (b.size() - 120);  // past the head
      b[at] = static_cast<char>(random() % 3 == 0 ? 0xFF : random());
    }
    const auto index = songs::Index::Deserialize(sealed(b), "/music");
    if (index == nullptr) continue;
    ++accepted;  // then it must be a sound index
    for (std::size_t i = 0; i < index->Size(); ++i) {
      const std::string relative = index->Relative(i);
      EXPECT_NE(relative.front(), '/') << relative;
      EXPECT_EQ(relative.find("/."), std::string::npos) << relative;
      EXPECT_NE(relative.front(), '.') << relative;
      EXPECT_EQ(index->Find(index->Id(i)), i);
      EXPECT_EQ(index->FindPath(relative), i);
    }
    songs::Rank(*index, songs::ParseQuery("harbour t -tides"), 10);
  }
  EXPECT_GT(accepted, 0);  // titles and tags may change and stay harmless
}

// The cache folder cannot be made (a file stands in its way): the service works all the same.
TEST(CacheFolderTest, AnUnwritableCacheFolderLeavesTheServiceWorking) {
  TempFolder library("cache-blocked");
  TempFolder place("cache-blocked-place");
  MakeSong(library / "song.wav", {"Copper Kettle", "", ""});
  WriteBytes(place / "file", "not a folder");
  const fs::path cache = place / "file" / "vindaro-songs";
  {
    songstest::SongsProcess service(library.Path(), {"--cache", cache.string()});
    ASSERT_TRUE(service.Ok());
    EXPECT_EQ(songstest::Titles(service.Search("copper")), Strings{"Copper Kettle"});
    MakeSong(library / "other.wav", {"Copper Pot", "", ""});
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (songstest::Titles(service.Search("pot")).empty() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(25ms);
    EXPECT_EQ(songstest::Titles(service.Search("pot")), Strings{"Copper Pot"});
    EXPECT_EQ(service.Stop(), 0);
  }
  EXPECT_EQ(songstest::ReadFile(place / "file"), "not a folder");
}

TEST(CacheFolderTest, FollowsTheBaseDirectoryRules) {
  const struct {
    const char* cache;
    const char* home;
    fs::path folder;
  } cases[] = {
      {"/x/cache", "/home/u", "/x/cache/vindaro-songs"},
      {"", "/home/u", "/home/u/.cache/vindaro-songs"},
      {"relative/cache", "/home/u", "/home/u/.cache/vindaro-songs"},
      {"", "relative/home", ""},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songs::DefaultCacheFolder(c.cache, c.home), c.folder) << c.cache << " " << c.home;
}

// Not told where, the service keeps its index under $XDG_CACHE_HOME.
TEST(CacheFolderTest, TheServiceSavesUnderXdgCacheHomeByDefault) {
  TempFolder library("cache-default");
  TempFolder cacheHome("cache-default-home");
  MakeSong(library / "song.wav", {"Copper Kettle", "", ""});
  const char* old = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", cacheHome.Path().c_str(), 1);
  std::string port;
  auto process = testsupport::StartAnnounced(
      [&](int fd) {
        return std::vector<std::string>{
            VINDARO_SONGS_BINARY, "--library",       library.Path().string(), "--port", "0",
            "--ready-fd",         std::to_string(fd)};
      },
      port, 30s);
  if (kept)
    ::setenv("XDG_CACHE_HOME", kept->c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
  ASSERT_FALSE(port.empty());
  EXPECT_TRUE(songstest::AwaitFirstScan(std::stoi(port)));  // a scan cut short is not saved
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(20s), 0);
  std::vector<fs::path> saved;
  for (const auto& e : fs::directory_iterator(cacheHome / "vindaro-songs"))
    saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].extension(), ".index");
}
