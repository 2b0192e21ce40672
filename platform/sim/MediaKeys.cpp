// The sim desktop's player controls: the keys the program offered, pressed when the test says.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

namespace {
// The peer's lifetime is the offer: its constructor puts the program's MediaKeys into the shared
// state and its destructor takes them out again. PressMediaKey raises the matching event through
// that pointer, so the handlers have run by the time it returns.
class SimMediaKeys final : public MediaKeysPeer {
 public:
  explicit SimMediaKeys(MediaKeys& keys) : keys_(keys) { sim::Desktop().mediaKeys.offered = &keys; }
  ~SimMediaKeys() override {
    // If a second peer was built before this one is destroyed, the pointer already names the newer
    // keys and has to stay.
    if (sim::Desktop().mediaKeys.offered == &keys_) sim::Desktop().mediaKeys.offered = nullptr;
  }
  void Update() override { ++sim::Desktop().mediaKeys.updates; }

 private:
  MediaKeys& keys_;
};
}  // namespace

std::unique_ptr<MediaKeysPeer> OfferMediaKeys(MediaKeys& keys) {
  // Without player controls the caller gets no peer, and the shared state is left as it was.
  if (!sim::Desktop().mediaKeys.available) return nullptr;
  return std::make_unique<SimMediaKeys>(keys);
}

}  // namespace platform::backend

namespace sim {

void PressMediaKey(MediaKey key) {
  platform::MediaKeys* keys = Desktop().mediaKeys.offered;
  if (keys == nullptr) return;
  switch (key) {
    case MediaKey::Play:
      return platform::Raise(keys->Play);
    case MediaKey::Pause:
      return platform::Raise(keys->Pause);
    case MediaKey::Stop:
      return platform::Raise(keys->Stop);
    case MediaKey::PlayPause:
      return platform::Raise(keys->PlayPause);
    case MediaKey::Next:
      return platform::Raise(keys->Next);
    case MediaKey::Previous:
      return platform::Raise(keys->Previous);
    case MediaKey::Raise:
      return platform::Raise(keys->Raise);
  }
}

}  // namespace sim
