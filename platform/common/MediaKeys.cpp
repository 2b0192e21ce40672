/*
 * Keeps what is playing and passes changes to a peer that exists only once Offer has obtained one.
 * Until then the setters just store their values.
 */
#include "platform/MediaKeys.h"

#include "platform/Control.h"
#include "platform/common/Backend.h"

namespace platform {

MediaKeys::MediaKeys() = default;
MediaKeys::~MediaKeys() = default;

void MediaKeys::Offer() {
  // A null answer leaves peer_ empty, so a later Offer asks again.
  if (peer_ == nullptr) peer_ = backend::OfferMediaKeys(*this);
}

void MediaKeys::SetPlaying(bool playing) {
  if (playing_ == playing) return;
  playing_ = playing;
  Changed();
}

void MediaKeys::SetSong(std::string title, std::string artist, std::int64_t lengthSeconds,
                        std::string artUrl) {
  title_ = std::move(title);
  artist_ = std::move(artist);
  length_ = lengthSeconds;
  artUrl_ = std::move(artUrl);
  ++song_;
  Changed();
}

// In microseconds: 1.5 seconds gives 1500000. Stopped, without a player or at a negative position
// it is 0.
std::int64_t MediaKeys::Position() const {
  if (!playing_ || player_ == nullptr) return 0;
  const double seconds = player_->Position();
  return seconds > 0 ? static_cast<std::int64_t>(seconds * 1e6) : 0;
}

bool MediaKeys::CanSeek() const {
  return playing_ && player_ != nullptr && player_->Seekable();
}

void MediaKeys::TellSeeked(std::int64_t microseconds) {
  if (peer_ != nullptr) peer_->Seeked(microseconds);
}

void MediaKeys::Changed() {
  if (peer_ != nullptr) peer_->Update();
}

}  // namespace platform
