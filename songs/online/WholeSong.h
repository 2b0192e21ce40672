// When the bytes relayed from the video site's stream make the whole song, so that they may be
// kept in the audio cache for replays. Pure rules, no I/O.
#pragma once

#include <cstddef>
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

// How far the relayed transfer went.
enum class Ending {
  kFlowing,  // more may come
  kClosed,   // ended without error, but only by the connection closing: a cut looks the same
  kMarked,   // ended with the protocol's own end mark (a chunked answer's last chunk)
};

// Whether the relayed bytes may be kept now: the answer is the whole song and `delivered`
// reached its length, or, its length untold, the transfer ended with its end mark.
bool MayKeep(const Wholeness& wholeness, std::uint64_t delivered, Ending ending);

// How many first bytes of a body LooksLikeAudio() wants to see, when the body has them.
inline constexpr std::size_t kAudioHeadBytes = 12;

// Whether an answer of `contentType` whose body begins with `head` is audio worth keeping:
// audio/* or video/*, or application/octet-stream opening as a known audio container; never a
// body that opens as markup (an error page sent with 200).
bool LooksLikeAudio(std::string_view contentType, std::string_view head);

}  // namespace songs
