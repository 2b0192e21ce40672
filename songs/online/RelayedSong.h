// One player's request for an online song, relayed from the video site's stream and written
// into the audio cache as it passes, where it is the whole song (WholeSong.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "songs/online/AudioCache.h"
#include "songs/online/Relay.h"
#include "songs/online/WholeSong.h"

namespace songs {

class RelayedSong {
 public:
  // `relay`: the upstream's answer, 200 or 206; `range`: the player's Range header (empty:
  // none). Without a `cache` nothing is kept.
  RelayedSong(std::string id, std::unique_ptr<Relay> relay, std::string_view range,
              AudioCache* cache);

  const Relay& Upstream() const { return *relay_; }

  // Up to `most` bytes of the song into `buffer`: how many, 0 at its end, -1 when the transfer
  // broke. The cache keeps the song the moment the last of its bytes passes, when it is audio.
  long Read(char* buffer, std::size_t most);

 private:
  void Keep();
  // Gives up keeping the song once its first bytes show it is no audio.
  void CheckHead(std::string_view bytes);

  std::string id_;
  std::unique_ptr<Relay> relay_;
  Wholeness wholeness_;
  std::string head_;                            // the body's first bytes, up to kAudioHeadBytes
  std::unique_ptr<AudioCache::Writer> writer_;  // while the song may still be kept
};

}  // namespace songs
