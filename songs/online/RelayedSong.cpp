/*
 * Hands a relayed stream's bytes to the player and copies them into the cache while writer_ is
 * held. Dropping writer_ ends only the keeping: the player's bytes flow on.
 */
#include "songs/online/RelayedSong.h"

#include "songs/Log.h"

namespace songs {

// wholeness_ reads relay_, not the moved-from parameter, so relay_ must stay declared before it.
RelayedSong::RelayedSong(std::string id, std::unique_ptr<Relay> relay, std::string_view range,
                         AudioCache* cache)
    : id_(std::move(id)),
      relay_(std::move(relay)),
      wholeness_(
          RelayedWholeness(relay_->Status(), range, relay_->Length(), relay_->ContentRange())) {
  if (wholeness_.whole && cache != nullptr) writer_ = cache->Begin(id_);
}

void RelayedSong::CheckHead(std::string_view bytes) {
  if (head_.size() < kAudioHeadBytes) head_.append(bytes.substr(0, kAudioHeadBytes - head_.size()));
  // Too few bytes for a verdict yet; an empty view means no more will come, so a short head is
  // judged as it is.
  if (head_.size() < kAudioHeadBytes && !bytes.empty()) return;
  if (LooksLikeAudio(relay_->ContentType(), head_)) return;
  writer_.reset();
  Log(id_ + ": the stream is no audio (" + relay_->ContentType() + "), not kept");
}

void RelayedSong::Keep() {
  // A song shorter than kAudioHeadBytes is still unjudged here, and the verdict may drop writer_.
  if (head_.size() < kAudioHeadBytes) CheckHead({});
  if (!writer_) return;
  writer_->Finish();
  writer_.reset();
  Log(id_ + ": " + std::to_string(relay_->Delivered()) + " bytes kept for replays");
}

long RelayedSong::Read(char* buffer, std::size_t most) {
  const long n = relay_->Read(buffer, most);
  if (n > 0) {
    const std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (writer_ && head_.size() < kAudioHeadBytes) CheckHead(bytes);
    if (writer_ && !writer_->Append(bytes)) writer_.reset();
    // Asked after each block, as the caller may stop reading once it has the last byte.
    if (writer_ && MayKeep(wholeness_, relay_->Delivered(), Ending::kFlowing)) Keep();
    return n;
  }
  if (n == 0) {
    // An answer of untold length is whole only when it ended with its end mark: one ended by
    // the connection closing may have been cut, and is never kept.
    const Ending ending = relay_->EndMarked() ? Ending::kMarked : Ending::kClosed;
    // writer_ is already null if the song was kept above.
    if (writer_ && MayKeep(wholeness_, relay_->Delivered(), ending)) Keep();
    return 0;
  }
  Log("stream of " + id_ + " broke after " + std::to_string(relay_->Delivered()) +
      " bytes: " + relay_->Problem());
  return -1;
}

}  // namespace songs
