#include "songs/online/RelayedSong.h"

#include "songs/Log.h"

namespace songs {

RelayedSong::RelayedSong(std::string id, std::unique_ptr<Relay> relay, std::string_view range,
                         AudioCache* cache)
    : id_(std::move(id)),
      relay_(std::move(relay)),
      wholeness_(
          RelayedWholeness(relay_->Status(), range, relay_->Length(), relay_->ContentRange())) {
  if (wholeness_.whole && cache != nullptr) writer_ = cache->Begin(id_);
}

void RelayedSong::Keep() {
  writer_->Finish();
  writer_.reset();
  Log(id_ + ": " + std::to_string(relay_->Delivered()) + " bytes kept for replays");
}

long RelayedSong::Read(char* buffer, std::size_t most) {
  const long n = relay_->Read(buffer, most);
  if (n > 0) {
    if (writer_ && !writer_->Append(std::string_view(buffer, static_cast<std::size_t>(n))))
      writer_.reset();
    if (writer_ && MayKeep(wholeness_, relay_->Delivered(), false)) Keep();
    return n;
  }
  if (n == 0) {
    if (writer_ && MayKeep(wholeness_, relay_->Delivered(), true)) Keep();
    return 0;
  }
  Log("stream of " + id_ + " broke after " + std::to_string(relay_->Delivered()) +
      " bytes: " + relay_->Problem());
  return -1;
}

}  // namespace songs
