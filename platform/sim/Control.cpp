// Sim controls: a focus change raises GotFocus, the player records what it was told to load
// and ends a movie when the test says so.
#include "platform/common/Backend.h"
#include "platform/sim/Sim.h"

namespace sim {
namespace {

class PlayerPeer final : public platform::PlayerPeer {
 public:
  explicit PlayerPeer(platform::PlayerControl& player) : player_(player) {}
  ~PlayerPeer() override {
    for (auto& loaded : Desktop().shell.loads)
      if (loaded.player == &player_) loaded.player = nullptr;
  }
  void Update() override {}
  void LoadMovie(platform::Long layer, const std::string& url) override {
    Desktop().calls.push_back("LoadMovie " + std::to_string(layer) + " " + url);
    Desktop().shell.movies.push_back(url);
    Desktop().shell.loads.push_back({&player_, player_.MovieNumber()});
  }
  // Always a song that can be moved: the sim has no sound to end it.
  bool Seekable() override { return true; }
  void Seek(double seconds) override {
    Desktop().calls.push_back("Seek " + std::to_string(static_cast<long long>(seconds * 1000)) +
                              " ms");
  }

 private:
  platform::PlayerControl& player_;
};

class ControlPeer final : public platform::ControlPeer {
 public:
  explicit ControlPeer(platform::Control& control) : control_(control) {}
  void Update() override {}
  void SetFocus() override {
    Desktop().calls.push_back("SetFocus " + control_.Name());
    platform::Raise(control_.GotFocus);
  }

 private:
  platform::Control& control_;
};

class TimerPeer final : public platform::ControlPeer {
 public:
  explicit TimerPeer(platform::TimerControl& timer) : timer_(timer) {}
  // The map is keyed by address: a later timer built at the same address would otherwise inherit
  // this one's last tick.
  ~TimerPeer() override { Desktop().resting.erase(&timer_); }
  // A changed timer starts ticking again, as on the desktop.
  void Update() override { Desktop().resting.erase(&timer_); }

 private:
  platform::TimerControl& timer_;
};

}  // namespace

void MovieEnds(std::size_t index, bool failed) {
  if (index >= Desktop().shell.loads.size()) return;
  const auto loaded = Desktop().shell.loads[index];
  if (loaded.player != nullptr)
    platform::backend::Access::MovieEnded(*loaded.player, loaded.number, failed);
}

}  // namespace sim

namespace platform::backend {

std::unique_ptr<platform::ControlPeer> CreateControlPeer(Control& control, platform::FormPeer&) {
  if (control.Kind() == ControlKind::Timer)
    return std::make_unique<sim::TimerPeer>(static_cast<TimerControl&>(control));
  return std::make_unique<sim::ControlPeer>(control);
}

std::unique_ptr<platform::PlayerPeer> CreatePlayerPeer(PlayerControl& player) {
  return std::make_unique<sim::PlayerPeer>(player);
}

}  // namespace platform::backend
