#include "songs/library/Catalogue.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/Files.h"
#include "songs/Log.h"
#include "songs/library/Rescan.h"
#include "songs/library/Watcher.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

// The whole library is walked again now and then, for changes no watch reports (a network
// folder changed elsewhere, a file edited in a folder that is only looked at).
constexpr auto kFullCheck = std::chrono::minutes(10);

// The saved index's bytes, read only when the file is no larger than an index may be.
std::optional<std::string> ReadSaved(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= Index::kMostSavedBytes) {
    bytes.emplace(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes->size()) {
      const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes->resize(got);  // a file that shrank meanwhile fails its checks
  }
  ::close(fd);
  return bytes;
}

}  // namespace

bool IsInside(const fs::path& folder, const fs::path& path) {
  const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

fs::path DefaultCacheFolder(std::string_view cacheHome, std::string_view home) {
  // Relative values are to be ignored, as the base directory rules say.
  if (cacheHome.starts_with('/')) return fs::path(cacheHome) / "vindaro-songs";
  if (home.starts_with('/')) return fs::path(home) / ".cache" / "vindaro-songs";
  return {};
}

// Keeps the index current: the watcher gathers what changed, the rescan looks at it again and
// makes the next index, which is published here and saved later. Everything here runs on the
// updater's own thread, except what the constructor of Catalogue calls before that starts.
class Catalogue::Updater {
  using Clock = std::chrono::steady_clock;

 public:
  Updater(Catalogue& catalogue, const CatalogueOptions& options)
      : catalogue_(catalogue),
        options_(options),
        watcher_(catalogue.library_, options),
        rescan_(catalogue.library_, catalogue.savedIndex_, watcher_) {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    nextFullCheck_ = Clock::now() + kFullCheck;
  }
  ~Updater() {
    if (wake_ >= 0) ::close(wake_);
  }

  // The library is first scanned by Run(), the songs found so far answering meanwhile.
  void ScanFirst() { scanFirst_ = true; }
  // The library is walked in the background, the saved index answering meanwhile.
  void CheckLater() { watcher_.ChangedAll(); }
  void SaveLater() { rescan_.SaveLater(); }

  void Run() {
    if (scanFirst_) FirstScan();
    while (!stopping_) {
      const auto now = Clock::now();
      if (watcher_.Due() <= now) Apply();
      if (watcher_.NextPoll() <= now) watcher_.Poll();
      if (rescan_.SaveAt() <= now) Save();
      if (nextFullCheck_ <= Clock::now()) {
        nextFullCheck_ = Clock::now() + kFullCheck;
        watcher_.ChangedAll();
        continue;
      }
      const auto next =
          std::min({watcher_.NextPoll(), rescan_.SaveAt(), nextFullCheck_, watcher_.Due()});
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
      pollfd fds[2] = {{wake_, POLLIN, 0}, {watcher_.Events(), POLLIN, 0}};
      const int ready = ::poll(fds, watcher_.Events() >= 0 ? 2 : 1,
                               static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000)));
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) break;
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) watcher_.ReadEvents();
    }
    if (rescan_.SaveAt() != Clock::time_point::max()) Save();
  }

  void Stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // The wake-up counter is far from full; nothing else can fail here.
    }
  }

 private:
  void Apply() {
    ApplyChanges(watcher_.Take());
    // A walk's and a rebuild's many small blocks are freed by now; give their pages back
    // rather than keep the peak for good.
    ::malloc_trim(0);
  }

  // Apart from Apply, so that the old index is let go of before the trim.
  void ApplyChanges(const Changes& changes) {
    const auto old = catalogue_.Current();
    if (auto next = rescan_.Apply(changes, *old)) {
      catalogue_.Publish(std::move(next));
      rescan_.SaveLater();
    }
  }

  void Save() { rescan_.Save(*catalogue_.Current()); }

  // Saved as soon as it is done: also an empty library, so that the next start is quick too.
  // A scan cut short by the end of the service is not saved.
  void FirstScan() {
    const auto begun = Clock::now();
    auto index = rescan_.FirstScan(
        options_,
        [&](std::shared_ptr<const Index> partial) { catalogue_.Publish(std::move(partial)); },
        stopping_);
    if (index != nullptr) {
      const std::size_t songs = index->Size();
      catalogue_.Publish(std::move(index));
      rescan_.SaveLater();
      const std::chrono::duration<double> took = Clock::now() - begun;
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.1f", took.count());
      Log(std::to_string(songs) + (songs == 1 ? " song" : " songs") + " found in " +
          catalogue_.library_.string() + " in " + seconds + " s");
    }
    catalogue_.FirstScanEnded();
    ::malloc_trim(0);  // the partial indexes' and the readers' blocks
  }

  Catalogue& catalogue_;
  const CatalogueOptions options_;
  Watcher watcher_;
  Rescan rescan_;
  int wake_ = -1;
  std::atomic<bool> stopping_ = false;
  bool scanFirst_ = false;
  Clock::time_point nextFullCheck_;
};

Catalogue::Catalogue(const fs::path& library, CatalogueOptions options)
    : library_(fs::canonical(library)), index_(IndexBuilder().Finish()) {
  if (!fs::is_directory(library_))
    throw fs::filesystem_error("not a folder", library_,
                               std::make_error_code(std::errc::not_a_directory));
  if (!options.cacheFolder.empty())
    savedIndex_ = options.cacheFolder / (SongId(library_.native()) + ".index");  // by its path
  updater_ = std::make_unique<Updater>(*this, options);
  std::shared_ptr<const Index> saved;
  if (!savedIndex_.empty()) {
    // What a killed save left: only this index's temporaries, none that a live save holds.
    platform::RemoveReplacementLeftovers(savedIndex_.parent_path(),
                                         {savedIndex_.filename().native()});
    if (const auto bytes = ReadSaved(savedIndex_))
      saved = Index::Deserialize(*bytes, library_.native());
  }
  if (saved != nullptr) {
    fromSaved_ = true;
    Publish(std::move(saved));
    updater_->CheckLater();
  } else {
    firstScan_ = true;
    updater_->ScanFirst();
  }
  thread_ = std::thread([this] { updater_->Run(); });
}

Catalogue::~Catalogue() {
  updater_->Stop();
  if (thread_.joinable()) thread_.join();
}

std::shared_ptr<const Index> Catalogue::Current() const {
  std::lock_guard lock(indexMutex_);
  return index_;
}

void Catalogue::Publish(std::shared_ptr<const Index> next) {
  std::shared_ptr<const Index> old;  // let go of outside the lock
  {
    std::lock_guard lock(indexMutex_);
    old = std::exchange(index_, std::move(next));
  }
  indexChanged_.notify_all();
}

void Catalogue::FirstScanEnded() {
  {
    std::lock_guard lock(indexMutex_);
    firstScan_ = false;
  }
  indexChanged_.notify_all();
}

bool Catalogue::AwaitFirstScan(std::chrono::milliseconds most) const {
  std::unique_lock lock(indexMutex_);
  return indexChanged_.wait_for(lock, most, [&] { return !firstScan_; });
}

bool Catalogue::AwaitNewer(const std::shared_ptr<const Index>& seen,
                           std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(indexMutex_);
  indexChanged_.wait_until(lock, until, [&] { return index_ != seen || !firstScan_; });
  return index_ != seen;
}

}  // namespace songs
