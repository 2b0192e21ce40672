/*
 * Gathers what changed under the library as relative paths, from inotify events and from timed
 * looks at unwatched folders. ReadEvents passes each event to Note, which sorts it into trees or
 * single entries; Poll adds trees by comparing folder times. Due tells when the batch is ripe and
 * Take empties it. Watch and Forget keep two maps in step, folder to watch number and watch number
 * to folder, with watches_ counting the second. A watch of -1 hands a folder over to Poll.
 */
#include "songs/library/Watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "songs/Log.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

// Events come in bursts (a copy, a tag editor's save): they are gathered until the library has
// been quiet this long, but never for longer than the second.
constexpr auto kQuiet = std::chrono::milliseconds(100);
constexpr auto kMostGathering = std::chrono::milliseconds(500);
// A folder's time changes when names come or go, not when a file in it is rewritten in place, so
// unwatched folders are also walked on this timer.
constexpr auto kPolledFilesCheck = std::chrono::seconds(30);
constexpr std::uint32_t kWatchEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_DONT_FOLLOW | IN_ONLYDIR | IN_EXCL_UNLINK;

// The library itself is "", so "" and "a.mp3" give "a.mp3" without a leading slash, the same form
// as the keys of folders_.
std::string Join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

}  // namespace

Watcher::Watcher(const fs::path& library, const CatalogueOptions& options)
    : library_(library), options_(options) {
  // ReadEvents reads until nothing is left; without IN_NONBLOCK its last read would wait for the
  // next event.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0)
    Log(std::string("cannot watch the library (") + std::strerror(errno) +
        "); its folders are looked at every second instead");
  const auto now = Clock::now();
  nextPoll_ = now + options_.pollInterval;
  nextPolledFilesCheck_ = now + kPolledFilesCheck;
}

Watcher::~Watcher() {
  if (inotify_ >= 0) ::close(inotify_);
}

fs::path Watcher::PathOf(std::string_view relative) const {
  // Joining an empty path would leave a trailing slash on the library's name.
  return relative.empty() ? library_ : library_ / relative;
}

// What the watches tell: names that changed, folders that came, went or were replaced.
void Watcher::ReadEvents() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      // len counts the padding after the name too, so this lands exactly on the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      Note(*e);
    }
  }
  const auto now = Clock::now();
  // Kept from the first batch until Take: with batches at 0, 90 and 450 ms, due_ becomes 100, 190
  // and then 500, not 550.
  if (firstEvent_ == Clock::time_point::max()) firstEvent_ = now;
  due_ = std::min(now + kQuiet, firstEvent_ + kMostGathering);
}

void Watcher::Note(const inotify_event& e) {
  // An overflow event carries watch number -1, so it has to be caught before the lookup below,
  // which would drop it.
  if ((e.mask & IN_Q_OVERFLOW) != 0) {  // events were lost: look at everything
    changes_.trees.insert("");
    return;
  }
  const auto it = folderOfWatch_.find(e.wd);
  if (it == folderOfWatch_.end()) return;  // a watch given up on; what it saw is walked
  // A copy, since erasing the map entry below destroys the original string.
  const std::string folder = it->second;
  if ((e.mask & IN_IGNORED) != 0) {  // the folder went, or its file system did
    folderOfWatch_.erase(it);
    --watches_;
    // Only if the folder still has this watch: it may have been given a newer one since.
    if (const auto f = folders_.find(folder); f != folders_.end() && f->second.watch == e.wd)
      f->second.watch = -1;
    changes_.trees.insert(folder);
    return;
  }
  if ((e.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    changes_.trees.insert(folder);
    return;
  }
  if (e.len == 0 || e.name[0] == '.' || e.name[0] == '\0') return;  // hidden: never songs
  const std::string path = Join(folder, e.name);
  if ((e.mask & IN_ISDIR) != 0)
    changes_.trees.insert(path);
  else
    changes_.entries.insert(path);
}

void Watcher::Poll() {
  nextPoll_ = Clock::now() + options_.pollInterval;
  const bool all = nextPolledFilesCheck_ <= Clock::now();
  if (all) nextPolledFilesCheck_ = Clock::now() + kPolledFilesCheck;
  if (rootMissing_) {
    struct stat st {};
    if (::stat(library_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) changes_.trees.insert("");
  }
  for (const auto& [relative, folder] : folders_) {
    if (folder.watch >= 0) continue;
    struct stat st {};
    if (all || ::lstat(PathOf(relative).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        Nanoseconds(st.st_mtim) != folder.modified)
      changes_.trees.insert(relative);
  }
  // A poll's finds skip the quiet time, and anything gathered from events goes along with them.
  if (!changes_.trees.empty()) due_ = std::min(due_, Clock::now());
}

void Watcher::ChangedAll() {
  changes_.trees.insert("");
  due_ = Clock::now();
}

Watcher::Clock::time_point Watcher::Due() const {
  // Events about hidden names set a time but leave nothing to look at.
  return changes_.trees.empty() && changes_.entries.empty() ? Clock::time_point::max() : due_;
}

Changes Watcher::Take() {
  Changes taken;
  std::swap(taken, changes_);
  firstEvent_ = due_ = Clock::time_point::max();
  return taken;
}

void Watcher::Watch(const std::string& relative, std::int64_t modified) {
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
      Log("no more folder watches (fs.inotify.max_user_watches); the other folders are looked "
          "at every second");
    }
  }
  folders_.insert_or_assign(relative, folder);
}

void Watcher::Forget(const std::string& tree, const std::set<std::string>& keep) {
  const auto drop = [&](std::map<std::string, Folder>::iterator it) {
    if (keep.contains(it->first)) return std::next(it);
    const int wd = it->second.watch;
    // A moved folder's watch may already belong to its new name; then it stays. Otherwise the
    // entry is erased here, so the IN_IGNORED that follows the removal finds nothing in Note.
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
  // Handled apart from what lies below: "Rock 2" sorts between "Rock" and "Rock/Live", so one run
  // starting at "Rock" would stop too early.
  if (const auto it = folders_.find(tree); it != folders_.end()) drop(it);
  const std::string below = tree + '/';
  for (auto it = folders_.lower_bound(below); it != folders_.end() && it->first.starts_with(below);)
    it = drop(it);
}

}  // namespace songs
