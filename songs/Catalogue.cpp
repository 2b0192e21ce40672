#include "songs/Catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/Files.h"
#include "rules/Text.h"
#include "songs/Text.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

using Clock = std::chrono::steady_clock;

// Events come in bursts (a copy, a tag editor's save): they are gathered until the library has
// been quiet this long, but never for longer than the second.
constexpr auto kQuiet = std::chrono::milliseconds(100);
constexpr auto kMostGathering = std::chrono::milliseconds(500);
// A changed index is saved this long after its last change, and when the service ends.
constexpr auto kSaveDelay = std::chrono::seconds(3);
// The whole library is walked again now and then, for changes no watch reports (a network
// folder changed elsewhere, a file edited in a folder that is only looked at).
constexpr auto kFullCheck = std::chrono::minutes(10);
constexpr auto kPolledFilesCheck = std::chrono::seconds(30);
constexpr int kDeepest = 64;
constexpr std::uint32_t kWatchEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// A song file seen on disk.
struct Found {
  std::string relative;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
};

std::string Trimmed(const std::string& s) {
  return std::string(rules::Trim(s, " \t\n\v\f\r"));
}

std::string Join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

// Whether `path` is `tree` or lies below it ("" holds everything).
bool Under(std::string_view path, std::string_view tree) {
  return tree.empty() ||
         (path.starts_with(tree) && (path.size() == tree.size() || path[tree.size()] == '/'));
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A file TagLib reads from a descriptor opened here, known by its name so that TagLib picks
// the format by the extension as it does for a name.
class SongStream : public TagLib::FileStream {
 public:
  SongStream(int fd, std::string name) : TagLib::FileStream(fd, true), name_(std::move(name)) {}
  TagLib::FileName name() const override { return name_.c_str(); }

 private:
  std::string name_;
};

// Reads the tags of a regular file only: the file may have been replaced by a pipe since the
// walk, and opening a pipe by name would wait for a writer. Missing tags stay empty.
void ReadTags(const fs::path& file, SongInfo& song) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  SongStream stream(fd, file.string());  // owns the descriptor from here
  if (!stream.isOpen()) {
    ::close(fd);
    return;
  }
  const TagLib::FileRef ref(&stream, false);
  if (!ref.isNull() && ref.tag() != nullptr) {
    const TagLib::Tag& tag = *ref.tag();
    song.title = Trimmed(ValidUtf8(tag.title().to8Bit(true)));
    song.artist = Trimmed(ValidUtf8(tag.artist().to8Bit(true)));
    song.album = Trimmed(ValidUtf8(tag.album().to8Bit(true)));
  }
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

fs::path DefaultCacheFolder() {
  // Relative values are to be ignored, as the base directory rules say.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
    return fs::path(cache) / "vindaro-songs";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return fs::path(home) / ".cache" / "vindaro-songs";
  return {};
}

// Keeps the index current: watches the library's folders, looks again at what changed, makes
// a new index from the old one and what was found, and saves it. Everything here runs on the
// updater's own thread, except what the constructor of Catalogue calls before that starts.
class Catalogue::Updater {
 public:
  Updater(Catalogue& catalogue, const CatalogueOptions& options)
      : catalogue_(catalogue), options_(options) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0)
      std::cerr << "vindaro-songs: cannot watch the library (" << std::strerror(errno)
                << "); its folders are looked at every second instead\n";
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const auto now = Clock::now();
    nextPoll_ = now + options_.pollInterval;
    nextPolledFilesCheck_ = now + kPolledFilesCheck;
    nextFullCheck_ = now + kFullCheck;
  }
  ~Updater() {
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
  }

  // Walks the whole library now (the constructor's scan without a saved index).
  void WalkAll() {
    trees_.insert("");
    Apply();
  }
  // The library is walked in the background, the saved index answering meanwhile.
  void CheckLater() {
    trees_.insert("");
    due_ = Clock::now();
  }
  void SaveLater() { saveAt_ = Clock::now() + kSaveDelay; }

  void Run() {
    while (!stopping_) {
      const auto now = Clock::now();
      if (due_ <= now && (!trees_.empty() || !entries_.empty())) Apply();
      if (nextPoll_ <= now) Poll();
      if (saveAt_ <= now) Save();
      if (nextFullCheck_ <= Clock::now()) {
        nextFullCheck_ = Clock::now() + kFullCheck;
        trees_.insert("");
        due_ = Clock::now();
        continue;
      }
      auto next = std::min({nextPoll_, saveAt_, nextFullCheck_});
      if (!trees_.empty() || !entries_.empty()) next = std::min(next, due_);
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
      pollfd fds[2] = {{wake_, POLLIN, 0}, {inotify_, POLLIN, 0}};
      const int ready = ::poll(fds, inotify_ >= 0 ? 2 : 1,
                               static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 60'000)));
      if (ready > 0 && (fds[0].revents & POLLIN) != 0) break;
      if (ready > 0 && (fds[1].revents & POLLIN) != 0) ReadEvents();
    }
    if (saveAt_ != Clock::time_point::max()) Save();
  }

  void Stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
      // The wake-up counter is far from full; nothing else can fail here.
    }
  }

 private:
  struct Folder {
    int watch = -1;  // -1: looked at every pollInterval instead
    std::int64_t modified = 0;
  };

  fs::path PathOf(std::string_view relative) const {
    return relative.empty() ? catalogue_.library_ : catalogue_.library_ / relative;
  }

  // What the watches tell: names that changed, folders that came, went or were replaced.
  void ReadEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        Note(*e);
      }
    }
    const auto now = Clock::now();
    if (firstEvent_ == Clock::time_point::max()) firstEvent_ = now;
    due_ = std::min(now + kQuiet, firstEvent_ + kMostGathering);
  }

  void Note(const inotify_event& e) {
    if ((e.mask & IN_Q_OVERFLOW) != 0) {  // events were lost: look at everything
      trees_.insert("");
      return;
    }
    const auto it = folderOfWatch_.find(e.wd);
    if (it == folderOfWatch_.end()) return;  // a watch given up on; what it saw is walked
    const std::string folder = it->second;
    if ((e.mask & IN_IGNORED) != 0) {  // the folder went, or its file system did
      folderOfWatch_.erase(it);
      --watches_;
      if (const auto f = folders_.find(folder); f != folders_.end() && f->second.watch == e.wd)
        f->second.watch = -1;
      trees_.insert(folder);
      return;
    }
    if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      trees_.insert(folder);
      return;
    }
    if (e.len == 0 || e.name[0] == '.' || e.name[0] == '\0') return;  // hidden: never songs
    const std::string path = Join(folder, e.name);
    if ((e.mask & IN_ISDIR) != 0)
      trees_.insert(path);
    else
      entries_.insert(path);
  }

  // Folders without a watch: those whose time changed are walked again; now and then all are.
  void Poll() {
    nextPoll_ = Clock::now() + options_.pollInterval;
    const bool all = nextPolledFilesCheck_ <= Clock::now();
    if (all) nextPolledFilesCheck_ = Clock::now() + kPolledFilesCheck;
    if (rootMissing_) {
      struct stat st {};
      if (::stat(catalogue_.library_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) trees_.insert("");
    }
    for (const auto& [relative, folder] : folders_) {
      if (folder.watch >= 0) continue;
      struct stat st {};
      if (all || ::lstat(PathOf(relative).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
          Nanoseconds(st.st_mtim) != folder.modified)
        trees_.insert(relative);
    }
    if (!trees_.empty()) due_ = std::min(due_, Clock::now());
  }

  void Watch(const std::string& relative, std::int64_t modified) {
    Folder folder{-1, modified};
    if (const auto known = folders_.find(relative);
        known != folders_.end() && known->second.watch >= 0) {
      folder.watch = known->second.watch;  // watched already
    } else if (inotify_ >= 0 && watches_ < options_.mostWatches) {
      const int wd = ::inotify_add_watch(inotify_, PathOf(relative).c_str(), kWatchEvents);
      if (wd >= 0) {
        // The same folder under a new name (it was moved) keeps its watch.
        if (folderOfWatch_.insert_or_assign(wd, relative).second) ++watches_;
        folder.watch = wd;
      } else if (!toldOfLimit_ && (errno == ENOSPC || errno == ENOMEM)) {
        toldOfLimit_ = true;
        std::cerr << "vindaro-songs: no more folder watches (fs.inotify.max_user_watches); "
                     "the other folders are looked at every second\n";
      }
    }
    folders_.insert_or_assign(relative, folder);
  }

  // Lets go of `relative` and everything below it.
  void Forget(const std::string& tree, const std::set<std::string>& keep = {}) {
    const auto drop = [&](std::map<std::string, Folder>::iterator it) {
      if (keep.contains(it->first)) return std::next(it);
      const int wd = it->second.watch;
      if (const auto w = folderOfWatch_.find(wd);
          wd >= 0 && w != folderOfWatch_.end() && w->second == it->first) {
        ::inotify_rm_watch(inotify_, wd);
        folderOfWatch_.erase(w);
        --watches_;
      }
      return folders_.erase(it);
    };
    if (tree.empty()) {
      for (auto it = folders_.begin(); it != folders_.end();) it = drop(it);
      return;
    }
    if (const auto it = folders_.find(tree); it != folders_.end()) drop(it);
    const std::string below = tree + '/';
    for (auto it = folders_.lower_bound(below);
         it != folders_.end() && it->first.starts_with(below);)
      it = drop(it);
  }

  // Adds the song files in the open folder `fd` (closed here), `relative` being its path inside
  // the library, and watches it. Hidden entries are skipped and folder links not followed;
  // file links count only when they end inside the library. Works on names relative to open
  // folders, with no whole-path lookups.
  void WalkFolder(int fd, std::string& relative, std::vector<Found>& found,
                  std::set<std::string>& seen, int depth) {
    struct stat self {};
    if (::fstat(fd, &self) != 0) {
      ::close(fd);
      return;
    }
    // Watched before it is read, so that nothing added meanwhile goes unseen.
    Watch(relative, Nanoseconds(self.st_mtim));
    seen.insert(relative);
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
      ::close(fd);
      return;
    }
    while (const dirent* e = ::readdir(folder)) {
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
        if (sub >= 0) WalkFolder(sub, relative, found, seen, depth + 1);
      } else if (type == DT_REG || type == DT_LNK) {
        CheckFile(fd, e->d_name, type == DT_LNK, relative, found);
      }
      relative.resize(mark);
    }
    ::closedir(folder);
  }

  // Adds `name` in the open folder `fd` when it is a song file: by its name, and a regular file
  // (pipes, sockets and devices are no songs, whatever their name; nor is a link to one).
  void CheckFile(int fd, const char* name, bool link, const std::string& relative,
                 std::vector<Found>& found) {
    if (AudioMime(name).empty()) return;
    std::error_code ec;
    if (link && !IsInside(catalogue_.library_, fs::canonical(PathOf(relative), ec))) return;
    struct stat st {};
    if (ec || ::fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return;
    found.push_back({relative, static_cast<std::uint64_t>(st.st_size), Nanoseconds(st.st_mtim)});
  }

  // Walks `tree` and lets go of the folders below it that are no longer there.
  void WalkTree(const std::string& tree, std::vector<Found>& found) {
    std::set<std::string> seen;
    const int depth =
        tree.empty() ? 0 : 1 + static_cast<int>(std::count(tree.begin(), tree.end(), '/'));
    const int fd = ::open(PathOf(tree).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (tree.empty()) rootMissing_ = fd < 0;
    if (fd >= 0 && depth <= kDeepest) {
      std::string relative = tree;
      WalkFolder(fd, relative, found, seen, depth);
    } else if (fd >= 0) {
      ::close(fd);
    }
    Forget(tree, seen);
  }

  // One changed name: a song file now, or not; a folder that came or went.
  void CheckEntry(const std::string& relative, std::vector<Found>& found,
                  std::vector<std::string>& walked) {
    struct stat st {};
    const bool exists = ::lstat(PathOf(relative).c_str(), &st) == 0;
    const bool known = folders_.contains(relative);
    if (exists && S_ISDIR(st.st_mode)) {
      if (!known) {
        WalkTree(relative, found);
        walked.push_back(relative);
      }
      return;
    }
    if (known) {
      Forget(relative);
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

 public:
  // Looks at what changed since the last time and makes the next index from the current one:
  // songs found again unchanged are taken as they are; only new and changed files are read.
  void Apply() {
    ApplyChanges();
    // A walk's and a rebuild's many small blocks are freed by now; give their pages back
    // rather than keep the peak for good.
    ::malloc_trim(0);
  }

 private:
  void ApplyChanges() {
    std::set<std::string> trees, entries;
    std::swap(trees, trees_);
    std::swap(entries, entries_);
    firstEvent_ = due_ = Clock::time_point::max();
    // A tree inside another one is walked with it; so are the names in it.
    std::vector<std::string> walked;
    for (const std::string& tree : trees) {
      if (!walked.empty() && Under(tree, walked.back())) continue;
      walked.push_back(tree);
    }
    std::vector<Found> found;
    for (const std::string& tree : walked) WalkTree(tree, found);
    const auto inWalked = [&](std::string_view path) {
      return std::any_of(walked.begin(), walked.end(),
                         [&](const std::string& t) { return Under(path, t); });
    };
    std::vector<std::string> checked;
    for (const std::string& entry : entries) {
      if (inWalked(entry)) continue;
      checked.push_back(entry);
      CheckEntry(entry, found, walked);
    }

    const auto old = catalogue_.Current();
    // The old songs where something was looked at again are replaced by what was found there.
    std::vector<bool> replaced(old->Size(), false);
    std::size_t replacedCount = 0;
    for (std::size_t i = 0; i < old->Size(); ++i) {
      const std::string_view folder = old->Folder(i);
      for (std::size_t t = 0; t < walked.size() && !replaced[i]; ++t) {
        const std::string& tree = walked[t];
        replaced[i] = Under(folder, tree);  // a song lies in a tree when its folder does
      }
      replacedCount += replaced[i];
    }
    for (const std::string& entry : checked)
      if (const auto i = old->FindPath(entry); i && !replaced[*i]) {
        replaced[*i] = true;
        ++replacedCount;
      }

    std::size_t unchanged = 0;
    std::vector<std::optional<std::size_t>> same(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) {
      const auto i = old->FindPath(found[k].relative);
      if (i && replaced[*i] && old->FileSize(*i) == found[k].size &&
          old->Modified(*i) == found[k].modified) {
        same[k] = i;
        ++unchanged;
      }
    }
    if (unchanged == found.size() && unchanged == replacedCount) return;  // nothing changed

    IndexBuilder builder;
    for (std::size_t i = 0; i < old->Size(); ++i)
      if (!replaced[i]) builder.AddFrom(*old, i);
    for (std::size_t k = 0; k < found.size(); ++k) {
      if (same[k]) {
        builder.AddFrom(*old, *same[k]);
        continue;
      }
      SongInfo song;
      song.relative = found[k].relative;
      song.size = found[k].size;
      song.modified = found[k].modified;
      ReadTags(PathOf(song.relative), song);
      builder.Add(song);
    }
    catalogue_.Publish(builder.Finish());
    SaveLater();
  }

 private:
  void Save() {
    saveAt_ = Clock::time_point::max();
    const fs::path& file = catalogue_.savedIndex_;
    if (file.empty()) return;
    const auto index = catalogue_.Current();
    if (!MakeFolder(file.parent_path())) {
      TellSaveFailed(file.parent_path(), std::strerror(errno));
      return;
    }
    platform::ReplacementFile out(file);
    if (!out.Open() ||
        !index->Serialize(catalogue_.library_.native(),
                          [&](std::string_view bytes) { return out.Write(bytes); }) ||
        !out.Commit())
      TellSaveFailed(file, std::strerror(errno));
  }

  void TellSaveFailed(const fs::path& where, const char* why) {
    if (toldOfSave_) return;
    toldOfSave_ = true;
    std::cerr << "vindaro-songs: cannot save the index in " << where.string() << " (" << why
              << "); it is made anew at each start\n";
  }

  Catalogue& catalogue_;
  const CatalogueOptions options_;
  int inotify_ = -1;
  int wake_ = -1;
  std::atomic<bool> stopping_ = false;

  std::map<std::string, Folder> folders_;  // known folders, by path inside the library
  std::unordered_map<int, std::string> folderOfWatch_;
  std::size_t watches_ = 0;
  bool rootMissing_ = false;
  bool toldOfLimit_ = false;
  bool toldOfSave_ = false;

  std::set<std::string> trees_;    // folders to walk again, "" for the whole library
  std::set<std::string> entries_;  // names to look at again
  Clock::time_point firstEvent_ = Clock::time_point::max();
  Clock::time_point due_ = Clock::time_point::max();
  Clock::time_point saveAt_ = Clock::time_point::max();
  Clock::time_point nextPoll_, nextPolledFilesCheck_, nextFullCheck_;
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
    updater_->WalkAll();
    updater_->SaveLater();  // also when the library is empty: the next start is then quick too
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
  std::lock_guard lock(indexMutex_);
  index_ = std::move(next);
}

}  // namespace songs
