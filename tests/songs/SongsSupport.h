// Helpers for the song service's tests: a throw-away library folder, tagged song files, the
// real vindaro-songs binary on a free port, and its answers read back.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

namespace songstest {

// A fresh folder under the system's temporary folder, removed with everything in it.
// One fresh folder per use, removed with its contents.
using TempFolder = testsupport::TempFolder;

struct Tags {
  std::string title, artist, album;
};

// A short sine tone at `file` (parent folders made): WAV written directly, other extensions
// converted with sox. Non-empty tags are written with TagLib.
void MakeSong(const std::filesystem::path& file, const Tags& tags = {}, double frequency = 440,
              double seconds = 0.2);
// Sets the tags of an existing song file with TagLib; false when TagLib could not.
bool WriteTags(const std::filesystem::path& file, const Tags& tags);
std::string ReadFile(const std::filesystem::path& file);
// Embeds `picture` in the tags of a FLAC file as its front cover (`type`: the
// picture type, 3 for the front cover); false when TagLib could not.
bool EmbedPicture(const std::filesystem::path& file, const std::string& picture,
                  const std::string& mime = "image/png", int type = 3);
// A whole PNG picture of 2 × 2 pixels.
std::string TinyPng();

// vindaro-songs serving `library` on a free port of 127.0.0.1, stopped with SIGTERM at the end;
// a test fails when it then does not end cleanly. Its saved index goes to a folder of its own
// unless `args` name one (--cache), so no test reads another's, nor the user's. It is offline
// unless `args` name a yt-dlp (--yt-dlp), so no test asks the video site.
// Without a saved index the service scans its library in the background; it is waited for
// unless `awaitScan` is false.
class SongsProcess {
 public:
  explicit SongsProcess(const std::filesystem::path& library,
                        const std::vector<std::string>& args = {}, bool awaitScan = true);
  ~SongsProcess();

  bool Ok() const { return port_ > 0; }
  int Port() const { return port_; }
  pid_t Pid() const { return process_.Pid(); }
  std::string Domain() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Origin() const { return "http://" + Domain(); }

  // A request exactly as written: no encoding or tidying of the path by the client.
  httplib::Result Get(const std::string& target, const httplib::Headers& headers = {}) const;
  // The search answer for `q` ("+" for spaces, as the widget sends it), or empty on failure.
  std::string Search(const std::string& q, const std::string& extra = "") const;
  // The same, allowed to go to the video site (online=1), as the widget asks once its user
  // agreed.
  std::string SearchOnline(const std::string& q) const { return Search(q, "&online=1"); }

  // SIGTERM and wait: the exit code, or nothing when it did not end in time.
  std::optional<int> Stop();
  // SIGKILL and reap, as a service killed hard ends: nothing of its own runs at its end.
  void KillHard();

 private:
  std::optional<TempFolder> cache_;
  testsupport::Process process_;
  int port_ = -1;
  bool killed_ = false;
};

// Sets an environment variable for the programs a test starts, and puts it back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Waits until the service on `port` has first scanned its library, as its library page tells;
// false when it still had not after 30 s.
bool AwaitFirstScan(int port);

struct Entry {
  std::string id, title, author;
  std::int64_t seconds = 0;  // yt:duration's, 0 when none
  std::string art;           // media:thumbnail's url, empty when none
};
// The entries of a search answer, in order.
std::vector<Entry> Entries(const std::string& feed);
std::vector<std::string> Titles(const std::string& feed);

// The problem line a search answer carries after its head (its detail unescaped), or nothing.
struct FeedProblem {
  std::string cause, detail;
};
std::optional<FeedProblem> ProblemOf(const std::string& feed);

// A library made once for a whole suite, and the service started on it.
class LibrarySuite : public ::testing::Test {
 protected:
  static void StartLibrary(const std::string& purpose,
                           const std::function<void(const TempFolder&)>& fill) {
    library_ = new TempFolder(purpose);
    fill(*library_);
    service_ = new SongsProcess(library_->Path());
  }
  static void TearDownTestSuite() {
    delete service_;
    delete library_;
    service_ = nullptr;
    library_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(service_->Ok()) << "vindaro-songs did not start"; }

  static inline TempFolder* library_ = nullptr;
  static inline SongsProcess* service_ = nullptr;
};

}  // namespace songstest
