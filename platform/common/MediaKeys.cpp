/*
 * Keeps the playing state and song, and tells the back-end's peer of changes once Offer has
 * obtained one.
 */
#include "platform/MediaKeys.h"

#include "platform/common/Backend.h"

namespace platform {

MediaKeys::MediaKeys() = default;
MediaKeys::~MediaKeys() = default;

void MediaKeys::Offer() {
  if (peer_ == nullptr) peer_ = backend::OfferMediaKeys(*this);
}

void MediaKeys::SetPlaying(bool playing) {
  // A repeated state does not reach the peer.
  if (playing_ == playing) return;
  playing_ = playing;
  Changed();
}

void MediaKeys::SetSong(std::string title, std::string artist, std::int64_t lengthSeconds) {
  title_ = std::move(title);
  artist_ = std::move(artist);
  length_ = lengthSeconds;
  // Counts up even when the same song is set again.
  ++song_;
  Changed();
}

void MediaKeys::Changed() {
  if (peer_ != nullptr) peer_->Update();
}

}  // namespace platform
