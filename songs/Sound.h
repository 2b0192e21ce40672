// What a player's request for one song (/v/ID) plays: a file of the library, a song kept in
// the online cache, the video site's stream relayed (and kept as it passes), or nothing (and
// for an online song, why).
// Decided here, from the library and the online source; the HTTP face only turns the answer
// into a response.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "songs/library/Art.h"
#include "songs/library/Catalogue.h"
#include "songs/online/Online.h"
#include "songs/online/Problem.h"
#include "songs/online/RelayedSong.h"

namespace songs {

class Sound {
 public:
  enum class Kind {
    kNothing,      // no such song, or it cannot be had now
    kLibraryFile,  // File(): a regular file inside the library
    kCachedSong,   // File(): an online song heard before
    kRelayed,      // Relayed(): the stream, from the byte range asked for
    kOutOfRange,   // the range starts past the song's end; ContentRange() says its size
    kUnavailable,  // an online song whose stream could not be had; Why() says why
    kBusy,         // an online song relayed to as many players as it may be, or the service ends
  };

  Sound() = default;
  ~Sound();
  Sound(Sound&& other) noexcept;
  Sound& operator=(Sound&& other) noexcept;

  Kind What() const { return kind_; }
  // kLibraryFile, kCachedSong: the open file, now the caller's to close.
  int TakeFile();
  std::uint64_t Size() const { return size_; }
  // The type to answer with; the relayed stream's as the upstream names it when yt-dlp could not.
  const std::string& Mime() const { return mime_; }
  // kRelayed: now the caller's.
  std::unique_ptr<RelayedSong> TakeRelayed() { return std::move(relayed_); }
  // kRelayed, kOutOfRange: the upstream's Content-Range.
  const std::string& ContentRange() const { return contentRange_; }
  // kUnavailable: the cause, also remembered for the id (OnlineSource::LastProblem).
  const Problem& Why() const { return why_; }

  static Sound File(Kind kind, int fd, std::uint64_t size, std::string mime);
  static Sound Relayed(std::unique_ptr<RelayedSong> relayed, std::string mime);
  static Sound OutOfRange(std::string contentRange);
  static Sound Unavailable(Problem why);
  static Sound Busy();

 private:
  Kind kind_ = Kind::kNothing;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string mime_;
  std::unique_ptr<RelayedSong> relayed_;
  std::string contentRange_;
  Problem why_;
};

// What `id` plays for a player asking for `range` (its Range header; empty: none). A song of
// the library is opened only when it is still a regular file inside it; an online song only
// when this service handed its id out, from the cache when kept there, else relayed. Waits for
// the stream's answer head when it relays. A stream its host refuses is resolved anew once
// (the address may have expired, or been bound to a client yt-dlp no longer is); refused
// again, the song is unavailable. A stream that leads to this service itself is never fetched
// (`relays` know its port), and at most Relays::kMostPerId relays of one id run at once.
Sound WhatPlays(const Catalogue& library, OnlineSource& online, Relays& relays, std::string_view id,
                std::string_view range);

// The picture of the song `id` (/art?v=ID): a library song's embedded cover, read from a
// regular file inside the library, or an online song's thumbnail (OnlineSource::ArtOf).
std::optional<Art> ArtFor(const Catalogue& library, OnlineSource& online, Relays& relays,
                          std::string_view id);

}  // namespace songs
