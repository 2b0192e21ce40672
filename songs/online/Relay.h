// An online song's audio fetched from the video site's stream (libcurl) for one player request,
// with the headers yt-dlp named and the player's byte range. It runs on the thread that reads
// it: each Read() drives the transfer only as far as the player takes, so a player that
// pauses holds back the upstream too, and no more than a few blocks are ever held.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "songs/online/YtDlp.h"

namespace songs {

class Relay {
 public:
  // Starts the fetch of `stream` (with `range`, a player's "bytes=a-b" or "bytes=a-", when it
  // has that form) and waits for the upstream's answer head. Nothing when it could not start.
  static std::unique_ptr<Relay> Open(const Stream& stream, std::string_view range,
                                     std::chrono::milliseconds connectTimeout);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The upstream's answer: its status (0 when none came), and `problem` when the transfer
  // failed before any of the body.
  long Status() const { return status_; }
  const std::string& Problem() const { return problem_; }
  std::optional<std::uint64_t> Length() const { return length_; }  // of this answer's body
  const std::string& ContentRange() const { return contentRange_; }
  const std::string& ContentType() const { return contentType_; }

  // Up to `most` bytes of the body into `buffer`: how many, 0 at its end, -1 when the
  // transfer broke (Problem() says how).
  long Read(char* buffer, std::size_t most);
  // Whether the whole body came and the transfer ended well.
  bool Complete() const { return done_ && problem_.empty(); }
  std::uint64_t Delivered() const { return delivered_; }

 private:
  Relay() = default;
  // Drives the transfer once, waiting up to `wait` for something to happen; false once done.
  bool Pump(std::chrono::milliseconds wait);
  static std::size_t Received(char* data, std::size_t size, std::size_t count, void* self);

  void* easy_ = nullptr;
  void* multi_ = nullptr;
  void* headers_ = nullptr;  // curl_slist
  std::string pending_;      // received, not yet read
  std::size_t taken_ = 0;    // of pending_
  bool bodyStarted_ = false;
  bool done_ = false;
  long status_ = 0;
  std::optional<std::uint64_t> length_;
  std::string contentRange_, contentType_, problem_;
  std::uint64_t delivered_ = 0;
};

}  // namespace songs
