#include "platform/desktop/peers/Player.h"

#include "platform/common/Backend.h"
#include "platform/desktop/services/MpvLibrary.h"
#include "platform/desktop/session/Activity.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace platform::desktop {

namespace {

class MpvPlayer final : public PlayerPeer {
 public:
  explicit MpvPlayer(PlayerControl& control) : control_(control) {
    trim_.setSingleShot(true);
    trim_.setInterval(1000);
    QObject::connect(&trim_, &QTimer::timeout, &context_, [] { LetTheHeapGo(); });
  }
  ~MpvPlayer() override {
    DropHeld(this);
    if (mpv_ == nullptr) return;
    api_->setWakeupCallback(mpv_, nullptr, nullptr);
    api_->terminateDestroy(mpv_);
  }

  void Update() override {}

  // Read from mpv on demand: the desktop asks for the position only when it shows it.
  double Position() override {
    double seconds = -1;
    if (mpv_ == nullptr || entryMovie_ != control_.MovieNumber() ||
        api_->getProperty(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0)
      return -1;
    return seconds;
  }
  // A song still loading counts as one that can be moved (the song service serves byte ranges):
  // the desktop hears CanSeek as the song starts. Only mpv's own no says otherwise.
  bool Seekable() override {
    if (mpv_ == nullptr) return false;
    if (entryMovie_ != control_.MovieNumber()) return true;
    int seekable = 1;
    if (api_->getProperty(mpv_, "seekable", MPV_FORMAT_FLAG, &seekable) < 0) return true;
    return seekable != 0;
  }
  void Seek(double seconds) override {
    if (mpv_ == nullptr || entryMovie_ != control_.MovieNumber()) return;
    char to[32];  // to_chars: a point whatever the locale, as mpv reads numbers
    *std::to_chars(to, to + sizeof to - 1, seconds, std::chars_format::fixed, 3).ptr = '\0';
    const char* command[] = {"seek", to, "absolute", nullptr};
    api_->commandAsync(mpv_, 0, command);
  }

  void LoadMovie(Long, const std::string& url) override {
    const std::uint64_t movie = control_.MovieNumber();
    if (!Ready()) {
      if (AsksForAutoplay(url)) Ended(movie, true);  // it cannot play: over at once
      return;
    }
    if (AsksForAutoplay(url)) {
      int pause = 0;  // copied by mpv; requests run in the order given
      api_->setPropertyAsync(mpv_, 0, "pause", MPV_FORMAT_FLAG, &pause);
      const char* command[] = {"loadfile", url.c_str(), "replace", nullptr};
      api_->commandAsync(mpv_, movie, command);  // its answer names the playlist entry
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

  // Only the end of a song is reported to the program; other events are taken off the queue.
  void Drain() {
    while (mpv_ != nullptr) {
      const mpv_event* event = Traced(*api_, api_->waitEvent(mpv_, 0));
      if (event->event_id == MPV_EVENT_NONE) return;
      if (event->event_id == MPV_EVENT_COMMAND_REPLY && event->reply_userdata != 0)
        Loaded(event->reply_userdata, event->error,
               static_cast<const mpv_event_command*>(event->data)->result);
      else if (event->event_id == MPV_EVENT_END_FILE)
        FileEnded(*static_cast<const mpv_event_end_file*>(event->data));
      else if (event->event_id == MPV_EVENT_PLAYBACK_RESTART)
        Playing();
    }
  }

  // A song plays: its probe buffer has been given back to the heap, which lets it go a moment
  // later, when the start's own work is over, rather than keep it through the song.
  void Playing() { trim_.start(); }

  // mpv took the loadfile of `movie`: which playlist entry plays it.
  void Loaded(std::uint64_t movie, int error, const mpv_node& result) {
    if (error < 0) return Ended(movie, true);
    if (result.format != MPV_FORMAT_NODE_MAP) return;
    const mpv_node_list& map = *result.u.list;
    for (int i = 0; i < map.num; ++i)
      if (std::string_view(map.keys[i]) == "playlist_entry_id" &&
          map.values[i].format == MPV_FORMAT_INT64) {
        entry_ = map.values[i].u.int64;
        entryMovie_ = movie;
      }
  }

  // A file stopped. A replaced or stopped one ends with another reason; the end of an entry
  // whose movie is no longer the latest is told all the same, and the control drops it.
  void FileEnded(const mpv_event_end_file& end) {
    if (end.reason != MPV_END_FILE_REASON_EOF && end.reason != MPV_END_FILE_REASON_ERROR) return;
    if (entryMovie_ != 0 && end.playlist_entry_id == entry_)
      Ended(entryMovie_, end.reason == MPV_END_FILE_REASON_ERROR);
  }

  // Told from the queue, never from inside a call of the program.
  void Ended(std::uint64_t movie, bool failed) {
    QMetaObject::invokeMethod(
        &context_,
        [this, movie, failed] {
          NoteActivity();
          WhenFree(this,
                   [this, movie, failed] { backend::Access::MovieEnded(control_, movie, failed); });
        },
        Qt::QueuedConnection);
  }

  PlayerControl& control_;
  std::int64_t entry_ = 0;  // the playlist entry of the latest song mpv took, and its movie
  std::uint64_t entryMovie_ = 0;
  const MpvApi* api_ = nullptr;
  mpv_handle* mpv_ = nullptr;
  QObject context_;
  QTimer trim_;
};

}  // namespace

std::unique_ptr<PlayerPeer> CreatePlayer(PlayerControl& control) {
  return std::make_unique<MpvPlayer>(control);
}

void WarmPlayerOf(const Form& form) {
  for (const Control* control : form.Controls())
    if (control->Kind() == ControlKind::Player) {
      PreloadMpv();
      WarmHeapAhead();
      return;
    }
}

}  // namespace platform::desktop
