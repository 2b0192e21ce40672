// When the bytes relayed from the video site's stream make the whole song, so that they may be
// kept in the audio cache for replays. Pure rules, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace songs {

// What the upstream's answer head says of the song it carries.
struct Wholeness {
  bool whole = false;  // the answer carries the song from its first byte to its last
  std::optional<std::uint64_t> length;  // its bytes, when the answer says
};

// `status`: the upstream's HTTP status; `range`: the player's Range header as relayed (empty:
// none); `bodyLength`: the answer's Content-Length; `contentRange`: its Content-Range. The whole
// song passes when the player asks from the start and gets a 200, or gets a 206 from byte 0 to
// the end of a song of that length.
Wholeness RelayedWholeness(long status, std::string_view range,
                           std::optional<std::uint64_t> bodyLength, std::string_view contentRange);

// Whether the relayed bytes may be kept now: the answer is the whole song and `delivered`
// reached its length, or, its length untold, the transfer `ended` well.
bool MayKeep(const Wholeness& wholeness, std::uint64_t delivered, bool ended);

}  // namespace songs
