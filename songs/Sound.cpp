#include "songs/Sound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "songs/Log.h"

namespace fs = std::filesystem;

namespace songs {

namespace {

// The video site's stream server must answer within this.
constexpr auto kUpstreamConnectTime = std::chrono::seconds(10);

// A song file opened for reading, only when it is a regular file inside the library: the open
// never waits (a pipe or device put in a song's place would block it until a writer came).
int OpenSong(const fs::path& file, const fs::path& library, struct stat& st) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  // Judge what was opened, not the name: a link may have been turned outwards since the scan.
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  if (ec || !IsInside(library, opened) || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {  // reads as a file's are
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a stream's host answers when the address is no longer good for us; asking yt-dlp for
// a new one may mend it.
bool Refusal(long status) {
  return status == 0 || status == 403 || status == 404 || status == 410 || status == 429;
}

// An online song: from the cache when it was heard before, else relayed from the video site.
// Only ids this service handed out are looked up.
Sound OnlineSound(OnlineSource& online, Relays& relays, std::string_view id,
                  std::string_view range) {
  if (!online.Known(id)) return {};
  AudioCache* cache = online.Cache();
  if (cache != nullptr) {
    if (auto hit = cache->Open(id))
      return Sound::File(Sound::Kind::kCachedSong, hit->fd, hit->size, std::move(hit->mime));
  }
  const std::string what = "stream of " + std::string(id);
  // Taken before yt-dlp may be asked: requests past the bound cost nothing.
  auto hold = relays.Enter(std::string(id));
  if (hold == nullptr) {
    if (!relays.Cut()) Log(what + ": " + std::to_string(Relays::kMostPerId) + " relays already");
    return Sound::Busy();
  }
  Problem why;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<Problem> unresolved;
    const auto stream = online.StreamOf(id, unresolved);
    if (!stream && !unresolved) return {};  // offline: there is no one to ask
    if (!stream) {
      why = *unresolved;
      break;
    }
    auto relay = Relay::Open(*stream, range, kUpstreamConnectTime, relays, hold);
    if (relays.Cut()) return Sound::Busy();
    if (relay != nullptr && relay->LedToItself()) {
      // No expired address: asking yt-dlp again would not mend it.
      why = {Cause::kFailed, "the stream's address is this service's own"};
      online.Forget(id);
      break;
    }
    const long status = relay == nullptr ? 0 : relay->Status();
    if (status == 416) return Sound::OutOfRange(relay->ContentRange());
    if (status == 200 || status == 206) {
      std::string type = stream->mime;
      if (type == "application/octet-stream" && !relay->ContentType().empty())
        type = relay->ContentType();
      return Sound::Relayed(
          std::make_unique<RelayedSong>(std::string(id), std::move(relay), range, cache),
          std::move(type));
    }
    why =
        StreamProblem(status, relay == nullptr ? "the transfer could not start" : relay->Problem());
    Log(what + ": the video site answered " +
        (status == 0 ? why.detail : "HTTP " + std::to_string(status)) +
        (attempt == 0 && Refusal(status) ? "; resolved anew" : ""));
    online.Forget(id);  // the next try asks yt-dlp for a stream anew
    if (!Refusal(status)) break;
  }
  Log(what + ": " + std::string(CauseName(why.cause)) + ", " + why.detail + "; not played");
  online.RememberProblem(id, why);
  return Sound::Unavailable(std::move(why));
}

}  // namespace

Sound::~Sound() {
  if (fd_ >= 0) ::close(fd_);
}

Sound::Sound(Sound&& other) noexcept {
  *this = std::move(other);
}

Sound& Sound::operator=(Sound&& other) noexcept {
  if (this == &other) return *this;
  if (fd_ >= 0) ::close(fd_);
  kind_ = other.kind_;
  fd_ = std::exchange(other.fd_, -1);
  size_ = other.size_;
  mime_ = std::move(other.mime_);
  relayed_ = std::move(other.relayed_);
  contentRange_ = std::move(other.contentRange_);
  why_ = std::move(other.why_);
  other.kind_ = Kind::kNothing;
  return *this;
}

int Sound::TakeFile() {
  return std::exchange(fd_, -1);
}

Sound Sound::File(Kind kind, int fd, std::uint64_t size, std::string mime) {
  Sound sound;
  sound.kind_ = kind;
  sound.fd_ = fd;
  sound.size_ = size;
  sound.mime_ = std::move(mime);
  return sound;
}

Sound Sound::Relayed(std::unique_ptr<RelayedSong> relayed, std::string mime) {
  Sound sound;
  sound.kind_ = Kind::kRelayed;
  sound.contentRange_ = relayed->Upstream().ContentRange();
  sound.relayed_ = std::move(relayed);
  sound.mime_ = std::move(mime);
  return sound;
}

Sound Sound::OutOfRange(std::string contentRange) {
  Sound sound;
  sound.kind_ = Kind::kOutOfRange;
  sound.contentRange_ = std::move(contentRange);
  return sound;
}

Sound Sound::Unavailable(Problem why) {
  Sound sound;
  sound.kind_ = Kind::kUnavailable;
  sound.why_ = std::move(why);
  return sound;
}

Sound Sound::Busy() {
  Sound sound;
  sound.kind_ = Kind::kBusy;
  return sound;
}

Sound WhatPlays(const Catalogue& library, OnlineSource& online, Relays& relays, std::string_view id,
                std::string_view range) {
  const auto index = library.Current();
  const auto song = index->Find(id);
  if (!song) return OnlineSound(online, relays, id, range);
  const fs::path& folder = library.Library();
  struct stat st {};
  const int fd = OpenSong(folder / index->Relative(*song), folder, st);
  if (fd < 0) return {};
  return Sound::File(Sound::Kind::kLibraryFile, fd, static_cast<std::uint64_t>(st.st_size),
                     std::string(AudioMime(index->FileName(*song))));
}

std::optional<Art> ArtFor(const Catalogue& library, OnlineSource& online, Relays& relays,
                          std::string_view id) {
  const auto index = library.Current();
  const auto song = index->Find(id);
  if (!song) return online.ArtOf(id, relays);
  if (!index->HasArt(*song)) return std::nullopt;
  const fs::path& folder = library.Library();
  struct stat st {};
  const fs::path file = folder / index->Relative(*song);
  const int fd = OpenSong(file, folder, st);
  if (fd < 0) return std::nullopt;
  return ReadArt(fd, static_cast<long>(st.st_size), file.string());
}

}  // namespace songs
