#include "platform/desktop/Player.h"

#include "platform/desktop/MpvLibrary.h"

#include <QObject>
#include <QPointer>
#include <cstdlib>
#include <string>

namespace platform::desktop {

namespace {

class MpvPlayer final : public PlayerPeer {
 public:
  ~MpvPlayer() override {
    if (mpv_ == nullptr) return;
    api_->setWakeupCallback(mpv_, nullptr, nullptr);
    api_->terminateDestroy(mpv_);
  }

  void Update() override {}

  void LoadMovie(Long, const std::string& url) override {
    if (!Ready()) return;
    if (AsksForAutoplay(url)) {
      int pause = 0;  // copied by mpv; requests run in the order given
      api_->setPropertyAsync(mpv_, 0, "pause", MPV_FORMAT_FLAG, &pause);
      const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
      api_->commandAsync(mpv_, 0, command);
    } else {
      const char* command[] = {"stop", nullptr};
      api_->commandAsync(mpv_, 0, command);
    }
  }

 private:
  // The player starts with the first song, not with the widget.
  bool Ready() {
    if (mpv_ != nullptr) return true;
    api_ = Mpv();  // loaded by now, unless Enter came first
    if (api_ == nullptr) return false;
    mpv_ = TakePreparedPlayer();  // made while the user typed
    if (mpv_ == nullptr) mpv_ = NewPlayer(*api_);
    if (mpv_ == nullptr) return false;
    // mpv wakes us from its own thread: hand the draining to the UI thread's queue.
    api_->setWakeupCallback(
        mpv_,
        [](void* self) {
          QMetaObject::invokeMethod(
              &static_cast<MpvPlayer*>(self)->context_,
              [p = static_cast<MpvPlayer*>(self)] { p->Drain(); }, Qt::QueuedConnection);
        },
        this);
    return true;
  }

  // Nothing is reported to the program: the events are only taken off mpv's queue.
  void Drain() {
    while (mpv_ != nullptr && Traced(*api_, api_->waitEvent(mpv_, 0))->event_id != MPV_EVENT_NONE) {
    }
  }

  const MpvApi* api_ = nullptr;
  mpv_handle* mpv_ = nullptr;
  QObject context_;
};

}  // namespace

std::unique_ptr<PlayerPeer> CreatePlayer() {
  return std::make_unique<MpvPlayer>();
}

void WarmPlayerOf(const Form& form) {
  for (const Control* control : form.Controls())
    if (control->Kind() == ControlKind::Player) return PreloadMpv();
}

}  // namespace platform::desktop
