#include "songs/Catalogue.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tfilestream.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "rules/Text.h"
#include "songs/Text.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

struct Found {
  std::string relative;
  std::uintmax_t size = 0;
  std::int64_t modified = 0;
  bool SameAs(const Song& s) const {
    return relative == s.relative && size == s.size && modified == s.modified;
  }
};

// By the extension of a file name, in any case.
std::string_view MimeOfName(std::string_view fileName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"flac", "audio/flac"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
  }};
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = fileName.substr(dot + 1);
  for (const auto& [e, mime] : kTypes)
    if (rules::EqualsNoCase(ext, e)) return mime;
  return {};
}

std::string Trimmed(std::string s) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && blank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t lead = 0;
  while (lead < s.size() && blank(static_cast<unsigned char>(s[lead]))) ++lead;
  return s.substr(lead);
}

std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  // Spread neighbouring paths over the whole id (splitmix64's finish).
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// Adds the song files in the open folder `folderFd` (closed here), `relative` being its path
// inside the library. Hidden entries are skipped and folder links not followed; file links
// count only when they end inside the library. Rescans walk every file, so this works on
// names relative to open folders, with no whole-path lookups.
void WalkFolder(int folderFd, const fs::path& library, std::string& relative,
                std::vector<Found>& found, int depth) {
  DIR* folder = ::fdopendir(folderFd);
  if (folder == nullptr) {
    ::close(folderFd);
    return;
  }
  while (const dirent* e = ::readdir(folder)) {
    const std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.') continue;
    unsigned char type = e->d_type;
    struct stat st {};
    if (type == DT_UNKNOWN) {  // file systems that do not tell
      if (::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode)   ? DT_DIR
             : S_ISLNK(st.st_mode) ? DT_LNK
             : S_ISREG(st.st_mode) ? DT_REG
                                   : DT_UNKNOWN;
    }
    const std::size_t mark = relative.size();
    if (!relative.empty()) relative += '/';
    relative += name;
    if (type == DT_DIR && depth < 64) {
      const int sub =
          ::openat(folderFd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) WalkFolder(sub, library, relative, found, depth + 1);
    } else if ((type == DT_REG || type == DT_LNK) && !MimeOfName(name).empty()) {
      // Pipes, sockets and devices are no songs, whatever their name; nor is a link to one.
      std::error_code ec;
      const bool staysInside =
          type == DT_REG || IsInside(library, fs::canonical(library / relative, ec));
      if (staysInside && !ec && ::fstatat(folderFd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
        found.push_back(
            {relative, static_cast<std::uintmax_t>(st.st_size),
             static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec});
    }
    relative.resize(mark);
  }
  ::closedir(folder);
}

// Every song file below the library, sorted by relative path.
std::vector<Found> Walk(const fs::path& library) {
  std::vector<Found> found;
  std::string relative;
  const int fd = ::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) WalkFolder(fd, library, relative, found, 0);
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.relative < b.relative; });
  return found;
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
void ReadTags(Song& song) {
  const int fd = ::open(song.file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return;
  }
  SongStream stream(fd, song.file.string());  // owns the descriptor from here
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

Song ReadSong(const fs::path& library, const Found& f) {
  Song song;
  song.file = library / f.relative;
  song.relative = f.relative;
  song.size = f.size;
  song.modified = f.modified;
  ReadTags(song);
  FoldSong(song);
  // Without a title tag the file name stands in, but it is matched as the path only.
  if (song.title.empty()) song.title = ValidUtf8(song.file.stem().string());
  return song;
}

}  // namespace

void FoldSong(Song& song) {
  song.titleWords = FoldWords(song.title);
  song.artistWords = FoldWords(song.artist);
  song.albumWords = FoldWords(song.album);
  const std::string_view relative = song.relative;
  song.pathWords = FoldWords(relative.substr(0, relative.rfind('.')));
}

std::string SongId(std::string_view relative) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::uint64_t h = Fnv1a(relative);
  std::string id(11, 'A');
  for (char& c : id) {  // 11 × 6 bits hold the 64
    c = kAlphabet[h & 63];
    h >>= 6;
  }
  return id;
}

std::string_view AudioMime(const fs::path& file) {
  return MimeOfName(file.filename().native());
}

bool IsInside(const fs::path& folder, const fs::path& path) {
  const auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() && p != path.end();
}

const Song* Index::Find(std::string_view id) const {
  const auto it = byId.find(std::string(id));
  return it == byId.end() ? nullptr : &songs[it->second];
}

Catalogue::Catalogue(const fs::path& library)
    : library_(fs::canonical(library)), index_(std::make_shared<Index>()) {
  if (!fs::is_directory(library_))
    throw fs::filesystem_error("not a folder", library_,
                               std::make_error_code(std::errc::not_a_directory));
  Rescan();
}

std::shared_ptr<const Index> Catalogue::Current() const {
  std::lock_guard lock(indexMutex_);
  return index_;
}

bool Catalogue::Rescan() {
  std::lock_guard scanning(scanMutex_);
  return ScanHoldingLock();
}

void Catalogue::RescanIfDue(std::chrono::steady_clock::duration interval) {
  std::unique_lock scanning(scanMutex_, std::try_to_lock);
  if (!scanning.owns_lock()) return;  // another search is rescanning: use what there is
  if (std::chrono::steady_clock::now() - lastScan_ < interval) return;
  ScanHoldingLock();
}

bool Catalogue::ScanHoldingLock() {
  lastScan_ = std::chrono::steady_clock::now();
  const std::vector<Found> found = Walk(library_);
  const auto old = Current();
  if (std::equal(found.begin(), found.end(), old->songs.begin(), old->songs.end(),
                 [](const Found& f, const Song& s) { return f.SameAs(s); }))
    return false;

  auto next = std::make_shared<Index>();
  next->songs.reserve(found.size());
  auto previous = old->songs.begin();  // both sorted by relative path: walk them together
  for (const Found& f : found) {
    previous = std::lower_bound(previous, old->songs.end(), f.relative,
                                [](const Song& s, const std::string& r) { return s.relative < r; });
    if (previous != old->songs.end() && f.SameAs(*previous))
      next->songs.push_back(*previous);
    else
      next->songs.push_back(ReadSong(library_, f));
  }
  for (std::size_t i = 0; i < next->songs.size(); ++i) {
    Song& song = next->songs[i];
    song.id = SongId(song.relative);
    // A clash of two paths' ids is next to impossible; the later path then takes a salted id.
    for (int salt = 1; next->byId.contains(song.id); ++salt)
      song.id = SongId(song.relative + '\n' + std::to_string(salt));
    next->byId.emplace(song.id, i);
  }
  std::lock_guard lock(indexMutex_);
  index_ = std::move(next);
  return true;
}

}  // namespace songs
