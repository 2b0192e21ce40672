// Mixers of the sim desktop: the devices the test describes, every value written recorded.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace platform::backend {

namespace {
class SimMixer final : public Mixer {
 public:
  explicit SimMixer(std::size_t index) : index_(index), info_(Device().info) {}
  const MixerInfo& Info() const override { return info_; }
  bool SetVolume(std::int32_t value) override {
    Device().written.push_back(value);
    return Device().takesValues;
  }

 private:
  sim::State::SimMixer& Device() { return sim::Desktop().sound.mixers.at(index_); }
  std::size_t index_;
  MixerInfo info_;  // as described when it was opened
};
}  // namespace

std::unique_ptr<Mixer> OpenMixer(unsigned index) {
  auto& sound = sim::Desktop().sound;
  if (index >= sound.mixers.size()) return nullptr;
  ++sound.opened;
  return std::make_unique<SimMixer>(index);
}

}  // namespace platform::backend
