#include "songs/library/Rescan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tiostream.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Files.h"
#include "rules/Text.h"
#include "songs/Log.h"
#include "songs/library/Art.h"
#include "songs/library/SongStream.h"
#include "songs/library/Text.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

// A changed index is saved this long after its last change, and when the service ends.
constexpr auto kSaveDelay = std::chrono::seconds(3);
constexpr int kDeepest = 64;
// A first scan hands on the songs found so far this often, or less often where making their
// index takes longer than a fifth of that: the scan itself goes first.
constexpr auto kPartialEvery = std::chrono::milliseconds(500);
constexpr auto kFirstPartial = std::chrono::milliseconds(100);  // the first songs come soon
constexpr int kPartialShare = 5;
// Tag readers of a first scan: more than the cores, as most of their time is a cold disk's.
constexpr std::size_t kReaders = 4;

using Clock = std::chrono::steady_clock;

std::string Trimmed(const std::string& s) {
  return std::string(rules::Trim(s, " \t\n\v\f\r"));
}

// Whether `path` is `tree` or lies below it ("" holds everything).
bool Under(std::string_view path, std::string_view tree) {
  return tree.empty() ||
         (path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == '/'));
}

// Reads the tags of the song open at `fd` (closed here). Missing tags stay empty.
void ReadTags(int fd, const struct stat& st, const fs::path& file, SongInfo& song) {
  SongStream stream(fd, file.string(), static_cast<long>(st.st_size));  // owns the descriptor
  // The length is the decoder's reading of the stream's head (Fast): no scan of the whole file.
  const TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Fast);
  if (!ref.isNull() && ref.tag() != nullptr) {
    const TagLib::Tag& tag = *ref.tag();
    song.title = Trimmed(ValidUtf8(tag.title().to8Bit(true)));
    song.artist = Trimmed(ValidUtf8(tag.artist().to8Bit(true)));
    song.album = Trimmed(ValidUtf8(tag.album().to8Bit(true)));
  }
  if (!ref.isNull() && ref.audioProperties() != nullptr)
    song.seconds =
        static_cast<std::uint32_t>(std::max(0, ref.audioProperties()->lengthInSeconds()));
  if (!ref.isNull()) song.hasArt = ArtOf(*ref.file()).has_value();
}

void ReadTags(const fs::path& file, SongInfo& song) {
  struct stat st {};
  if (const int fd = OpenSong(file, true, st); fd >= 0) ReadTags(fd, st, file, song);
}

// The tag readers of a first scan: the walk hands them the song files it finds, each thread
// opens, describes and reads one file at a time, and the walk takes back what they read.
class Readers {
 public:
  Readers(const fs::path& library, std::size_t threads) : library_(library) {
    for (std::size_t t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
  }
  ~Readers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  void Add(const std::string& relative, bool link) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({relative, link});
    }
    work_.notify_one();
  }
  void NoMore() {
    {
      std::lock_guard lock(mutex_);
      noMore_ = true;
    }
    work_.notify_all();
  }
  // Moves the songs read so far to `out`, waiting for some until `until` when none are;
  // false once every file is read and taken.
  bool Take(std::vector<SongInfo>& out, Clock::time_point until) {
    std::unique_lock lock(mutex_);
    const auto finished = [&] { return noMore_ && queue_.empty() && busy_ == 0; };
    read_.wait_until(lock, until, [&] { return !songs_.empty() || finished(); });
    if (songs_.empty()) return !finished();
    out.insert(out.end(), std::make_move_iterator(songs_.begin()),
               std::make_move_iterator(songs_.end()));
    songs_.clear();
    return true;
  }

 private:
  void Work() {
    std::unique_lock lock(mutex_);
    while (true) {
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      auto [relative, link] = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      std::optional<SongInfo> song = Read(std::move(relative), link);
      lock.lock();
      --busy_;
      if (song) songs_.push_back(std::move(*song));
      read_.notify_one();
    }
  }

  std::optional<SongInfo> Read(std::string relative, bool link) const {
    const fs::path file = library_ / relative;
    struct stat st {};
    const int fd = OpenSong(file, link, st);
    if (fd < 0) return std::nullopt;
    SongInfo song;
    song.relative = std::move(relative);
    song.size = static_cast<std::uint64_t>(st.st_size);
    song.modified = Nanoseconds(st.st_mtim);
    ReadTags(fd, st, file, song);
    return song;
  }

  const fs::path library_;
  std::mutex mutex_;
  std::condition_variable work_, read_;
  std::deque<std::pair<std::string, bool>> queue_;
  std::vector<SongInfo> songs_;
  std::size_t busy_ = 0;
  bool noMore_ = false, stop_ = false;
  std::vector<std::thread> threads_;
};

// A test's seam: while `file` exists, the scan waits.
void Hold(const fs::path& file, const std::atomic<bool>& stopping) {
  std::error_code ec;
  while (!file.empty() && !stopping && fs::exists(file, ec))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Makes `folder` and its missing parents, private to the user as cache folders are.
bool MakeFolder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeFolder(folder.parent_path()))
    return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

Rescan::Rescan(const fs::path& library, const fs::path& savedIndex, Watcher& watcher)
    : library_(library), savedIndex_(savedIndex), watcher_(watcher) {}

fs::path Rescan::PathOf(std::string_view relative) const {
  return relative.empty() ? library_ : library_ / relative;
}

// Adds the song files in the open folder `fd` (closed here), `relative` being its path inside
// the library, and watches it. Hidden entries are skipped and folder links not followed;
// file links count only when they end inside the library. Works on names relative to open
// folders, with no whole-path lookups.
void Rescan::WalkFolder(int fd, std::string& relative, const FileSink& file,
                        std::set<std::string>& seen, int depth) {
  struct stat self {};
  if (::fstat(fd, &self) != 0) {
    ::close(fd);
    return;
  }
  // Watched before it is read, so that nothing added meanwhile goes unseen.
  watcher_.Watch(relative, Nanoseconds(self.st_mtim));
  seen.insert(relative);
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(folder)) {
    if (stopping_ != nullptr && *stopping_) break;
    const std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.') continue;
    unsigned char type = e->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN) {  // file systems that do not tell
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISLNK(st.st_mode) ? DT_LNK
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_UNKNOWN;
    }
    const std::size_t mark = relative.size();
    if (!relative.empty()) relative += '/';
    relative += name;
    if (type == DT_DIR && depth < kDeepest) {
      const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) WalkFolder(sub, relative, file, seen, depth + 1);
    } else if (type == DT_REG || type == DT_LNK) {
      file(fd, e->d_name, type == DT_LNK, relative);
    }
    relative.resize(mark);
  }
  ::closedir(folder);
}

// Adds `name` in the open folder `fd` when it is a song file: by its name, and a regular file
// (pipes, sockets and devices are no songs, whatever their name; nor is a link to one).
void Rescan::CheckFile(int fd, const char* name, bool link, const std::string& relative,
                       std::vector<Found>& found) {
  if (AudioMime(name).empty()) return;
  std::error_code ec;
  if (link && !IsInside(library_, fs::canonical(PathOf(relative), ec))) return;
  struct stat st {};
  if (ec || ::fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
  found.push_back({relative, static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim)});
}

// Walks `tree` and lets go of the folders below it that are no longer there.
void Rescan::WalkTree(const std::string& tree, const FileSink& file) {
  std::set<std::string> seen;
  const int depth =
      tree.empty() ? 0 : 1 + static_cast<int>(std::count(tree.begin(), tree.end(), '/'));
  const int fd = ::open(PathOf(tree).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (tree.empty()) watcher_.LibraryMissing(fd < 0);
  if (fd >= 0 && depth <= kDeepest) {
    std::string relative = tree;
    WalkFolder(fd, relative, file, seen, depth);
  } else if (fd >= 0) {
    ::close(fd);
  }
  watcher_.Forget(tree, seen);
}

// One changed name: a song file now, or not; a folder that came or went.
void Rescan::CheckEntry(const std::string& relative, std::vector<Found>& found,
                        std::vector<std::string>& walked) {
  struct stat st {};
  const bool exists = ::lstat(PathOf(relative).c_str(), &st) == 0;
  const bool known = watcher_.Knows(relative);
  if (exists && S_ISDIR(st.st_mode)) {
    if (!known) {
      WalkTree(relative, [&](int fd, const char* name, bool link, const std::string& path) {
        CheckFile(fd, name, link, path, found);
      });
      walked.push_back(relative);
    }
    return;
  }
  if (known) {
    watcher_.Forget(relative);
    walked.push_back(relative);
  }
  if (!exists || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
  const std::size_t slash = relative.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : relative.substr(0, slash);
  const int fd = ::open(PathOf(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  CheckFile(fd, relative.c_str() + (slash == std::string::npos ? 0 : slash + 1),
            S_ISLNK(st.st_mode), relative, found);
  ::close(fd);
}

std::shared_ptr<const Index> Rescan::Apply(const Changes& changes, const Index& old) {
  // A tree inside another one is walked with it; so are the names in it.
  std::vector<std::string> walked;
  for (const std::string& tree : changes.trees) {
    if (!walked.empty() && Under(tree, walked.back())) continue;
    walked.push_back(tree);
  }
  std::vector<Found> found;
  const FileSink check = [&](int fd, const char* name, bool link, const std::string& relative) {
    CheckFile(fd, name, link, relative, found);
  };
  for (const std::string& tree : walked) WalkTree(tree, check);
  const auto inWalked = [&](std::string_view path) {
    return std::any_of(walked.begin(), walked.end(),
                       [&](const std::string& t) { return Under(path, t); });
  };
  std::vector<std::string> checked;
  for (const std::string& entry : changes.entries) {
    if (inWalked(entry)) continue;
    checked.push_back(entry);
    CheckEntry(entry, found, walked);
  }

  // The old songs where something was looked at again are replaced by what was found there.
  std::vector<bool> replaced(old.Size(), false);
  std::size_t replacedCount = 0;
  for (std::size_t i = 0; i < old.Size(); ++i) {
    const std::string_view folder = old.Folder(i);
    for (std::size_t t = 0; t < walked.size() && !replaced[i]; ++t) {
      const std::string& tree = walked[t];
      replaced[i] = Under(folder, tree);  // a song lies in a tree when its folder does
    }
    replacedCount += replaced[i];
  }
  for (const std::string& entry : checked)
    if (const auto i = old.FindPath(entry); i && !replaced[*i]) {
      replaced[*i] = true;
      ++replacedCount;
    }

  std::size_t unchanged = 0;
  std::vector<std::optional<std::size_t>> same(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const auto i = old.FindPath(found[k].relative);
    if (i && replaced[*i] && old.FileSize(*i) == found[k].size &&
        old.Modified(*i) == found[k].modified) {
      same[k] = i;
      ++unchanged;
    }
  }
  if (unchanged == found.size() && unchanged == replacedCount) return nullptr;  // nothing changed

  IndexBuilder builder;
  for (std::size_t i = 0; i < old.Size(); ++i)
    if (!replaced[i]) builder.AddFrom(old, i);
  for (std::size_t k = 0; k < found.size(); ++k) {
    if (same[k]) {
      builder.AddFrom(old, *same[k]);
      continue;
    }
    SongInfo song;
    song.relative = found[k].relative;
    song.size = found[k].size;
    song.modified = found[k].modified;
    ReadTags(PathOf(song.relative), song);
    builder.Add(song);
  }
  return builder.Finish();
}

std::shared_ptr<const Index> Rescan::FirstScan(const CatalogueOptions& options,
                                               const Partial& partial,
                                               const std::atomic<bool>& stopping) {
  stopping_ = &stopping;
  Readers readers(library_, kReaders);
  IndexBuilder builder;
  std::size_t pending = 0;  // songs added since the last partial index
  auto nextPartial = Clock::now() + kFirstPartial;
  const auto handOn = [&] {
    const auto begun = Clock::now();
    partial(builder.Snapshot());
    pending = 0;
    const auto now = Clock::now();
    nextPartial = now + std::max<Clock::duration>(kPartialEvery, kPartialShare * (now - begun));
    Hold(options.holdScan, stopping);
  };
  std::vector<SongInfo> read;
  const auto add = [&] {
    for (const SongInfo& song : read) {
      builder.Add(song);
      if (++pending == options.batchSongs) handOn();
    }
    read.clear();
    if (pending > 0 && Clock::now() >= nextPartial) handOn();
  };

  std::size_t queued = 0;
  WalkTree("", [&](int fd, const char* name, bool link, const std::string& relative) {
    if (AudioMime(name).empty()) return;
    if (link) {  // only when it ends inside the library, at a regular file
      std::vector<Found> found;
      CheckFile(fd, name, link, relative, found);
      if (found.empty()) return;
    }
    readers.Add(relative, link);
    if (++queued % 256 == 0 && readers.Take(read, Clock::time_point::min())) add();
  });
  readers.NoMore();
  // Waits for the readers, but not past a partial index that is due, nor long while the stop
  // may come: never in a busy loop.
  while (!stopping && readers.Take(read, pending > 0 ? nextPartial : Clock::now() + kPartialEvery))
    add();
  stopping_ = nullptr;
  if (stopping) return nullptr;
  return builder.Finish();
}

void Rescan::SaveLater() {
  saveAt_ = Clock::now() + kSaveDelay;
}

void Rescan::Save(const Index& index) {
  saveAt_ = Clock::time_point::max();
  const fs::path& file = savedIndex_;
  if (file.empty()) return;
  if (!MakeFolder(file.parent_path())) {
    TellSaveFailed(file.parent_path(), std::strerror(errno));
    return;
  }
  platform::ReplacementFile out(file);
  if (!out.Open() ||
      !index.Serialize(library_.native(),
                       [&](std::string_view bytes) { return out.Write(bytes); }) ||
      !out.Commit())
    TellSaveFailed(file, std::strerror(errno));
}

void Rescan::TellSaveFailed(const fs::path& where, const char* why) {
  if (toldOfSave_) return;
  toldOfSave_ = true;
  Log("cannot save the index in " + where.string() + " (" + why +
      "); it is made anew at each start");
}

}  // namespace songs
