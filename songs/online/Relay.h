// An online song's audio fetched from the video site's stream (libcurl) for one player request,
// with the headers yt-dlp named and the player's byte range. It runs on the thread that reads
// it: each Read() drives the transfer only as far as the player takes, so a player that
// pauses holds back the upstream too, and no more than a few blocks are ever held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "songs/online/YtDlp.h"

namespace songs {

// What the relays of one service share. The service's own address is never fetched: a stream
// (or a redirect) that leads back to it would make each play a relay of a relay, a thread and
// a socket each, without end. Few relays of one id run at once, for the same reason and against
// a player gone wild. And when the service ends, every relay ends at once instead of waiting
// for a silent host.
class Relays {
 public:
  static constexpr int kMostPerId = 4;

  // The port the service listens on (on 127.0.0.1); -1: none yet.
  void OwnPort(int port) { ownPort_ = port; }
  int OwnPort() const { return ownPort_; }

  // Room for one more relay of `id`, held while the pointer lives (by the relays made with
  // it, too); null when kMostPerId are in flight, or the service is ending.
  std::shared_ptr<const void> Enter(const std::string& id);

  // The service ends: relays in flight end now, as if their host hung up; none starts.
  void CutAll();
  bool Cut() const { return cut_; }

 private:
  friend class Relay;
  // The transfers to wake at the cut (curl multi handles), while they live.
  bool Join(void* multi);
  void Leave(void* multi);

  std::atomic<int> ownPort_{-1};
  std::atomic<bool> cut_{false};
  std::mutex mutex_;  // guards what follows
  std::unordered_map<std::string, int> inFlight_;
  std::unordered_set<void*> multis_;
};

class Relay {
 public:
  // Starts the fetch of `stream` (with `range`, a player's "bytes=a-b" or "bytes=a-", when it
  // has that form) and waits for the upstream's answer head. Nothing when it could not start.
  // It never connects to the service's own port on a loopback address, redirected or not, and
  // ends when `relays` are cut; `hold` (Relays::Enter) is kept as long as the relay lives.
  static std::unique_ptr<Relay> Open(const Stream& stream, std::string_view range,
                                     std::chrono::milliseconds connectTimeout, Relays& relays,
                                     std::shared_ptr<const void> hold = nullptr);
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
  // Whether the body ended with the protocol's own end mark (a chunked answer's last chunk, or
  // an HTTP/2 stream's end) and the transfer ended well: then an answer of untold length is
  // known to be whole, which one ended by the connection closing never is.
  bool EndMarked() const { return Complete() && framed_; }
  // The stream led to the service itself, and was not fetched.
  bool LedToItself() const { return ledToItself_; }

 private:
  Relay() = default;
  // Drives the transfer once, waiting up to `wait` for something to happen; false once done.
  bool Pump(std::chrono::milliseconds wait);
  static std::size_t Received(char* data, std::size_t size, std::size_t count, void* self);
  friend struct RelayCallbacks;  // libcurl's, in Relay.cpp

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
  Relays* relays_ = nullptr;
  bool joined_ = false;  // to relays_, for the cut
  bool framed_ = false;  // chunked, or HTTP/2 and later
  std::shared_ptr<const void> hold_;
  bool ledToItself_ = false;
};

}  // namespace songs
