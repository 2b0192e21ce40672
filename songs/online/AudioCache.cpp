/*
 * Keeps fetched songs in one folder, with all lasting state in its files: sound in .audio, details
 * in .json, a picture in .art, and past searches in .search. Begin claims an id and returns a
 * Writer, whose Append fills a part file and whose Finish renames it into place and trims. Open
 * stamps a song's file time when it is played, and Trim reads those times to drop the longest
 * unplayed first. Lookups check what they read and answer with nothing when it does not fit.
 * mutex_ guards the set of ids being written and lets one Trim run at a time.
 */
#include "songs/online/AudioCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "songs/online/SourceRule.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

// Bounds both an info file as read and a search text as kept. An info file cut off inside its
// object no longer parses, so Known treats it as absent.
constexpr std::size_t kMostInfoBytes = 16384;
// Shared by searches and by .json files that have no .audio beside them.
constexpr std::size_t kMostFoundOnly = 1000;

std::string RandomSuffix() {
  // One generator per thread needs no lock. Should two names still meet, O_EXCL makes the second
  // open fail.
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return std::to_string(random());
}

// The cache opens nothing through a link, and reads only regular files: a link put in its
// folder is no song of ours.
constexpr int kNoLinks = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// Up to `most` bytes of a regular file; nothing when there is none or it is something else.
std::optional<std::string> ReadRegular(const fs::path& file, std::size_t most) {
  // O_NONBLOCK keeps a pipe under this name from holding up the open; the check that follows is
  // made on the descriptor, so it is about the very file that is read.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | kNoLinks);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    bytes.emplace(most, '\0');
    std::size_t got = 0;
    while (got < most) {
      const ssize_t n = ::read(fd, bytes->data() + got, most - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes->resize(got);
  }
  ::close(fd);
  return bytes;
}

// Written beside its final name, then renamed, so that no reader sees half a file.
bool WriteAtomically(const fs::path& file, std::string_view bytes) {
  const fs::path part = file.string() + ".part" + RandomSuffix();
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoLinks, 0600);
  if (fd < 0) return false;
  bool ok = true;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // close comes first in the condition so that it runs after a failed write too, and its own error
  // counts as a failure.
  ok = ::close(fd) == 0 && ok;
  std::error_code ec;
  if (ok) fs::rename(part, file, ec);  // replaces whatever had the name, a link too
  if (!ok || ec) fs::remove(part, ec);
  return ok && !ec;
}

// A search's file: named by a hash of its text, holding the text and the id found.
fs::path SearchFile(const fs::path& folder, std::string_view text) {
  // Different texts can share a hash, which is why the file also holds the text for SearchedBefore
  // to compare.
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.search", static_cast<unsigned long long>(hash));
  return folder / name;
}

}  // namespace

fs::path OnlineCacheFolder(const fs::path& serviceCache) {
  return serviceCache / "online";
}

AudioCache::AudioCache(fs::path folder, std::uint64_t mostBytes)
    : folder_(std::move(folder)), mostBytes_(mostBytes) {
  // Parts left by a service that was killed while fetching.
  std::error_code ec;
  // A folder that does not exist yet sets ec, and the loop does not run.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(".part") != std::string::npos)
      fs::remove(it->path(), ec);
}

std::optional<Video> AudioCache::Known(std::string_view id) const {
  // The id becomes part of a file name here, so it is checked before any path is built; the other
  // methods that take an id do the same.
  if (!IsVideoId(id)) return std::nullopt;
  const auto text = ReadRegular(folder_ / (std::string(id) + ".json"), kMostInfoBytes);
  if (!text) return std::nullopt;
  // With exceptions off, broken JSON gives a discarded value, which is no object.
  const auto info = nlohmann::json::parse(*text, nullptr, false);
  if (!info.is_object()) return std::nullopt;
  const auto string = [&](const char* key) {
    const auto it = info.find(key);
    return it != info.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (string("id") != id) return std::nullopt;
  Video video;
  video.id = std::string(id);
  video.title = string("title");
  video.uploader = string("uploader");
  video.thumbnail = string("thumbnail");
  if (const auto seconds = info.find("seconds");
      seconds != info.end() && seconds->is_number_integer() && seconds->get<std::int64_t>() > 0)
    video.seconds = seconds->get<std::int64_t>();
  // Set even when no type was stored, because Open reads stream->mime without asking whether there
  // is a stream.
  video.stream = Stream{{}, {}, string("mime")};
  if (video.stream->mime.empty()) video.stream->mime = "application/octet-stream";
  return video;
}

void AudioCache::Remember(const Video& video) {
  if (!IsVideoId(video.id)) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const nlohmann::json info = {
      {"id", video.id},
      {"title", video.title},
      {"uploader", video.uploader},
      {"seconds", video.seconds},
      {"thumbnail", video.thumbnail},
      {"mime", video.stream ? video.stream->mime : std::string("application/octet-stream")}};
  WriteAtomically(folder_ / (video.id + ".json"), info.dump());
  Trim();
}

std::optional<Art> AudioCache::ArtOf(std::string_view id) const {
  if (!IsVideoId(id)) return std::nullopt;
  // One byte more than allowed is asked for, so a picture that is too large shows by its size
  // instead of being silently cut.
  auto bytes = ReadRegular(folder_ / (std::string(id) + ".art"), kMostArtBytes + 1);
  if (!bytes || bytes->size() > kMostArtBytes) return std::nullopt;
  const std::string_view mime = ImageMime(*bytes);
  if (mime.empty()) return std::nullopt;
  return Art{std::move(*bytes), std::string(mime)};
}

void AudioCache::KeepArt(std::string_view id, const Art& art) {
  if (!IsVideoId(id) || art.bytes.size() > kMostArtBytes || ImageMime(art.bytes).empty()) return;
  std::error_code ec;
  // A picture is kept only beside its .json: when Trim drops a song that was found but never
  // heard, it finds the picture through that file.
  if (!fs::is_regular_file(fs::symlink_status(folder_ / (std::string(id) + ".json"), ec))) return;
  WriteAtomically(folder_ / (std::string(id) + ".art"), art.bytes);
}

void AudioCache::RememberSearch(std::string_view text, std::string_view id) {
  if (!IsVideoId(id) || text.size() > kMostInfoBytes) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  // The id goes first, so the first line feed ends it and the text may hold line feeds of its own.
  WriteAtomically(SearchFile(folder_, text), std::string(id) + "\n" + std::string(text));
}

std::optional<std::string> AudioCache::SearchedBefore(std::string_view text) const {
  const auto read = ReadRegular(SearchFile(folder_, text), kMostInfoBytes + 16);
  if (!read) return std::nullopt;
  const std::string& bytes = *read;
  const auto newline = bytes.find('\n');
  if (newline == std::string::npos || bytes.substr(newline + 1) != text) return std::nullopt;
  std::string id = bytes.substr(0, newline);
  std::error_code ec;
  // A remembered search counts only while its song is still here; after Trim has dropped the
  // sound, the answer is nothing again.
  if (!IsVideoId(id) || !fs::is_regular_file(fs::symlink_status(folder_ / (id + ".audio"), ec)))
    return std::nullopt;
  return id;
}

std::optional<AudioCache::Hit> AudioCache::Open(std::string_view id) {
  if (!IsVideoId(id)) return std::nullopt;
  const fs::path file = folder_ / (std::string(id) + ".audio");
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | kNoLinks);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // O_NONBLOCK served only the open and is cleared once the file is known to be regular. On
  // success the descriptor stays open and goes out in the Hit; it remains readable even if Trim
  // removes the name meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  ::futimens(fd, nullptr);  // just played: the last to go
  const auto known = Known(id);
  return Hit{fd, static_cast<std::uint64_t>(st.st_size),
             known ? known->stream->mime : "application/octet-stream"};
}

AudioCache::Writer::Writer(AudioCache& cache, std::string id, fs::path part, int fd)
    : cache_(cache), id_(std::move(id)), part_(std::move(part)), fd_(fd) {}

// An fd_ still open means that neither Finish nor a failed Append ended the writing, so the part
// is thrown away. The id is released last, and through cache_, so the cache must outlive its
// writers.
AudioCache::Writer::~Writer() {
  if (fd_ >= 0) {
    ::close(fd_);
    std::error_code ignored;
    fs::remove(part_, ignored);
  }
  std::lock_guard lock(cache_.mutex_);
  cache_.writing_.erase(id_);
}

bool AudioCache::Writer::Append(std::string_view bytes) {
  if (fd_ < 0) return false;
  written_ += bytes.size();
  // A song larger than the whole cache is given up. With a limit of 1000 and 900 written, 200 more
  // make 1100: the part is deleted, later calls return false and Finish does nothing.
  bool ok = written_ <= cache_.mostBytes_;
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok) {
    ::close(fd_);
    fd_ = -1;
    std::error_code ignored;
    fs::remove(part_, ignored);
  }
  return ok;
}

void AudioCache::Writer::Finish() {
  if (fd_ < 0) return;
  const bool written = ::close(fd_) == 0;
  // Cleared whether or not close succeeded, so the destructor does not close the number again.
  fd_ = -1;
  std::error_code ec;
  if (written) fs::rename(part_, cache_.folder_ / (id_ + ".audio"), ec);
  if (!written || ec) {
    fs::remove(part_, ec);
    return;
  }
  // Trim takes mutex_ itself, so it must not be called with that lock held.
  cache_.Trim();
}

std::unique_ptr<AudioCache::Writer> AudioCache::Begin(std::string_view id) {
  if (!IsVideoId(id) || mostBytes_ == 0) return nullptr;
  {
    std::lock_guard lock(mutex_);
    // A second writer for the same id gets nullptr until the first is destroyed.
    if (!writing_.insert(std::string(id)).second) return nullptr;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const fs::path part = folder_ / (std::string(id) + ".audio.part" + RandomSuffix());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | kNoLinks, 0600);
  if (fd < 0) {
    std::lock_guard lock(mutex_);
    // No Writer exists yet to release the claim; left in place, it would block this id for good.
    writing_.erase(std::string(id));
    return nullptr;
  }
  return std::unique_ptr<Writer>(new Writer(*this, std::string(id), part, fd));
}

void AudioCache::Trim() {
  std::lock_guard lock(mutex_);
  struct Song {
    fs::file_time_type played;
    std::uint64_t size;
    fs::path file;
  };
  std::vector<Song> songs, found, pictures;
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    if (it->path().extension() == ".search")
      found.push_back({it->last_write_time(e), 0, it->path()});
    if (it->path().extension() == ".json") {
      fs::path audio = it->path();
      if (!fs::exists(audio.replace_extension(".audio"), e))
        found.push_back({it->last_write_time(e), 0, it->path()});
    }
    const bool art = it->path().extension() == ".art";
    // Part files end here as well: they neither count towards the total nor get removed while
    // being written.
    if ((!art && it->path().extension() != ".audio") || !it->is_regular_file(e) ||
        it->is_symlink(e))
      continue;
    auto size = it->file_size(e);
    const auto played = it->last_write_time(e);
    if (e) continue;
    // Each file adds its own size once, whatever order the folder lists them in. A song's entry
    // below also includes its picture, since both go together: 900 of sound and 100 of picture
    // take 1000 off the total.
    total += size;
    if (art) {  // a song's picture counts with it; one of a song not heard goes first
      fs::path audio = it->path();
      if (!fs::exists(audio.replace_extension(".audio"), e))
        pictures.push_back({played, size, it->path()});
      continue;
    }
    fs::path picture = it->path();
    if (const auto artSize = fs::file_size(picture.replace_extension(".art"), e); !e)
      size += artSize;
    songs.push_back({played, size, it->path()});
  }
  const auto byPlayed = [](const Song& a, const Song& b) { return a.played < b.played; };
  std::sort(pictures.begin(), pictures.end(), byPlayed);
  // Pictures without a song go before any song does, oldest first, and only until the total fits.
  for (const Song& picture : pictures) {
    if (total <= mostBytes_) break;
    std::error_code e;
    fs::remove(picture.file, e);
    total -= picture.size;
  }
  std::sort(songs.begin(), songs.end(), byPlayed);
  for (const Song& song : songs) {
    // With a limit of 1000 and songs of 400, 500 and 300, oldest first, the total of 1200 drops to
    // 800 after the first, and the other two stay.
    if (total <= mostBytes_) break;
    std::error_code e;
    fs::remove(song.file, e);
    fs::path info = song.file;
    fs::remove(info.replace_extension(".json"), e);
    // info already ends in .json here, and its extension is swapped once more.
    fs::remove(info.replace_extension(".art"), e);
    total -= song.size;
  }
  // Songs found but never heard, and searches, are a few lines each; the oldest go past a
  // limit.
  if (found.size() > kMostFoundOnly) {
    std::sort(found.begin(), found.end(),
              [](const Song& a, const Song& b) { return a.played < b.played; });
    // With 1003 entries, i runs over 0, 1 and 2, so the three oldest go and 1000 remain.
    for (std::size_t i = 0; i + kMostFoundOnly < found.size(); ++i) {
      std::error_code e;
      fs::remove(found[i].file, e);
      if (fs::path art = found[i].file; art.extension() == ".json")
        fs::remove(art.replace_extension(".art"), e);
    }
  }
}

}  // namespace songs
