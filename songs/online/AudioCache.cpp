#include "songs/online/AudioCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "songs/online/SourceRule.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

constexpr std::size_t kMostInfoBytes = 16384;
constexpr std::size_t kMostFoundOnly = 1000;

std::string RandomSuffix() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return std::to_string(random());
}

// Written beside its final name, then renamed, so that no reader sees half a file.
bool WriteAtomically(const fs::path& file, std::string_view bytes) {
  const fs::path part = file.string() + ".part" + RandomSuffix();
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::error_code ignored;
      fs::remove(part, ignored);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(part, file, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

// A search's file: named by a hash of its text, holding the text and the id found.
fs::path SearchFile(const fs::path& folder, std::string_view text) {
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
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().find(".part") != std::string::npos)
      fs::remove(it->path(), ec);
}

std::optional<Video> AudioCache::Known(std::string_view id) const {
  if (!IsVideoId(id)) return std::nullopt;
  const fs::path file = folder_ / (std::string(id) + ".json");
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMostInfoBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const auto info = nlohmann::json::parse(text, nullptr, false);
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
      {"mime", video.stream ? video.stream->mime : std::string("application/octet-stream")}};
  WriteAtomically(folder_ / (video.id + ".json"), info.dump());
  Trim();
}

void AudioCache::RememberSearch(std::string_view text, std::string_view id) {
  if (!IsVideoId(id) || text.size() > kMostInfoBytes) return;
  std::error_code ec;
  fs::create_directories(folder_, ec);
  WriteAtomically(SearchFile(folder_, text), std::string(id) + "\n" + std::string(text));
}

std::optional<std::string> AudioCache::SearchedBefore(std::string_view text) const {
  std::ifstream in(SearchFile(folder_, text), std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(kMostInfoBytes + 16, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  const auto newline = bytes.find('\n');
  if (newline == std::string::npos || bytes.substr(newline + 1) != text) return std::nullopt;
  std::string id = bytes.substr(0, newline);
  std::error_code ec;
  if (!IsVideoId(id) || !fs::is_regular_file(folder_ / (id + ".audio"), ec)) return std::nullopt;
  return id;
}

std::optional<AudioCache::Hit> AudioCache::Open(std::string_view id) {
  if (!IsVideoId(id)) return std::nullopt;
  const fs::path file = folder_ / (std::string(id) + ".audio");
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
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
  fd_ = -1;
  std::error_code ec;
  if (written) fs::rename(part_, cache_.folder_ / (id_ + ".audio"), ec);
  if (!written || ec) {
    fs::remove(part_, ec);
    return;
  }
  cache_.Trim();
}

std::unique_ptr<AudioCache::Writer> AudioCache::Begin(std::string_view id) {
  if (!IsVideoId(id) || mostBytes_ == 0) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (!writing_.insert(std::string(id)).second) return nullptr;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const fs::path part = folder_ / (std::string(id) + ".audio.part" + RandomSuffix());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::lock_guard lock(mutex_);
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
  std::vector<Song> songs, found;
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
    if (it->path().extension() != ".audio") continue;
    const auto size = it->file_size(e);
    const auto played = it->last_write_time(e);
    if (e) continue;
    songs.push_back({played, size, it->path()});
    total += size;
  }
  std::sort(songs.begin(), songs.end(),
            [](const Song& a, const Song& b) { return a.played < b.played; });
  for (const Song& song : songs) {
    if (total <= mostBytes_) break;
    std::error_code e;
    fs::remove(song.file, e);
    fs::path info = song.file;
    fs::remove(info.replace_extension(".json"), e);
    total -= song.size;
  }
  // Songs found but never heard, and searches, are a few lines each; the oldest go past a
  // limit.
  if (found.size() > kMostFoundOnly) {
    std::sort(found.begin(), found.end(),
              [](const Song& a, const Song& b) { return a.played < b.played; });
    for (std::size_t i = 0; i + kMostFoundOnly < found.size(); ++i) {
      std::error_code e;
      fs::remove(found[i].file, e);
    }
  }
}

}  // namespace songs
