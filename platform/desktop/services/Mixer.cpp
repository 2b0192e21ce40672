// The system's master volume as the first mixer device: the default sink of a sound server
// that speaks the PulseAudio protocol (PulseAudio, or PipeWire through pipewire-pulse), else the
// ALSA simple mixer of the "default" device. Every request runs on a thread of the device's
// own and the widget waits for it a bounded time, so a sound server that hangs holds that
// thread, never the widget.
#include <alloca.h>
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/volume.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/desktop/services/AlsaErrors.h"

namespace platform::backend {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kOpenWait = 500ms;    // the widget's wait for the device at start
constexpr auto kWriteWait = 250ms;   // and for each value
constexpr auto kPulseStep = 1000ms;  // one request to the sound server; longer drops the link

// Jobs run one at a time on a thread of their own. A job that comes while another runs takes
// the one waiting place (replacing what waited there) and is not waited for: the last value
// of a drag is the one that lands.
class Worker {
 public:
  Worker() : shared_(std::make_shared<Shared>()) {
    std::thread([shared = shared_] { shared->Loop(); }).detach();
  }
  ~Worker() {
    // A job stuck in a hung server keeps the thread; it ends once the job returns.
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    shared_->next = nullptr;
    shared_->wake.notify_all();
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The job's answer, or nothing when it did not end within `wait`.
  std::optional<bool> Run(std::function<bool()> job, Clock::duration wait) {
    std::unique_lock lock(shared_->mutex);
    const std::uint64_t ticket = ++shared_->issued;
    const bool idle = !shared_->busy && !shared_->next;
    shared_->next = std::move(job);
    shared_->nextTicket = ticket;
    shared_->wake.notify_all();
    if (!idle) return std::nullopt;
    if (!shared_->wake.wait_for(lock, wait, [&] { return shared_->doneTicket == ticket; }))
      return std::nullopt;
    return shared_->answer;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::function<bool()> next;
    std::uint64_t issued = 0, nextTicket = 0, doneTicket = 0;
    bool busy = false, stop = false, answer = false;

    void Loop() {
      std::unique_lock lock(mutex);
      for (;;) {
        wake.wait(lock, [&] { return stop || next; });
        if (stop) return;
        auto job = std::move(next);
        next = nullptr;
        const std::uint64_t ticket = nextTicket;
        busy = true;
        lock.unlock();
        const bool result = job();
        lock.lock();
        busy = false;
        answer = result;
        doneTicket = ticket;
        wake.notify_all();
      }
    }
  };
  std::shared_ptr<Shared> shared_;
};

// The sound libraries, loaded on the mixer's thread as it first opens rather than with the
// program: libpulse brings a dozen libraries of its own, which the start would wait for.
// libasound is loaded only when no sound server answers: where one does, it is not needed.
#define VINDARO_PULSE_FUNCTIONS(X)      \
  X(pa_mainloop_new)                    \
  X(pa_mainloop_get_api)                \
  X(pa_context_new)                     \
  X(pa_context_connect)                 \
  X(pa_context_get_state)               \
  X(pa_context_get_sink_info_by_name)   \
  X(pa_cvolume_set)                     \
  X(pa_context_set_sink_volume_by_name) \
  X(pa_mainloop_prepare)                \
  X(pa_mainloop_poll)                   \
  X(pa_mainloop_dispatch)               \
  X(pa_operation_get_state)             \
  X(pa_operation_cancel)                \
  X(pa_operation_unref)                 \
  X(pa_context_disconnect)              \
  X(pa_context_unref)                   \
  X(pa_mainloop_free)
#define VINDARO_ALSA_FUNCTIONS(X)              \
  X(snd_mixer_open)                            \
  X(snd_mixer_attach)                          \
  X(snd_mixer_selem_register)                  \
  X(snd_mixer_load)                            \
  X(snd_mixer_selem_id_sizeof)                 \
  X(snd_mixer_selem_id_set_name)               \
  X(snd_mixer_find_selem)                      \
  X(snd_mixer_selem_has_playback_volume)       \
  X(snd_mixer_first_elem)                      \
  X(snd_mixer_elem_next)                       \
  X(snd_mixer_selem_is_active)                 \
  X(snd_mixer_selem_get_playback_volume_range) \
  X(snd_mixer_selem_get_name)                  \
  X(snd_mixer_selem_is_playback_mono)          \
  X(snd_mixer_selem_set_playback_volume_all)   \
  X(snd_mixer_close)

struct SoundLibraries {
#define VINDARO_DECLARE(name) decltype(&::name) name = nullptr;
  VINDARO_PULSE_FUNCTIONS(VINDARO_DECLARE)
  VINDARO_ALSA_FUNCTIONS(VINDARO_DECLARE)
#undef VINDARO_DECLARE
  bool pulse = false;
  bool alsa = false;
};
SoundLibraries gSound;

template <typename F>
bool Resolve(void* library, const char* name, F& function) {
  function = library != nullptr ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
  return function != nullptr;
}

// Once each, from the mixer's thread; a library that is missing, or lacks a function, is not
// used.
void LoadPulse() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* pulse = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    bool all = true;
#define VINDARO_RESOLVE_PULSE(name) all = Resolve(pulse, #name, gSound.name) && all;
    VINDARO_PULSE_FUNCTIONS(VINDARO_RESOLVE_PULSE)
#undef VINDARO_RESOLVE_PULSE
    gSound.pulse = all;
  });
}

void LoadAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    bool all = true;
#define VINDARO_RESOLVE_ALSA(name) all = Resolve(alsa, #name, gSound.name) && all;
    VINDARO_ALSA_FUNCTIONS(VINDARO_RESOLVE_ALSA)
#undef VINDARO_RESOLVE_ALSA
    gSound.alsa = all;
    if (gSound.alsa) desktop::RouteAlsaErrors(alsa);
  });
}

// A connection to the sound server, driven by a main loop of its own with a deadline on every
// wait.
class Pulse {
 public:
  ~Pulse() { Close(); }

  bool Connect() {
    Close();
    loop_ = gSound.pa_mainloop_new();
    if (loop_ == nullptr) return false;
    context_ = gSound.pa_context_new(gSound.pa_mainloop_get_api(loop_), "Vindaro");
    if (context_ == nullptr) return false;
    // Only a server that runs already counts; none is started for us.
    if (gSound.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return false;
    const bool settled = Until([&] {
      const pa_context_state_t s = gSound.pa_context_get_state(context_);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (settled && Ready()) return true;
    Close();
    return false;
  }

  bool Ready() const {
    return context_ != nullptr && gSound.pa_context_get_state(context_) == PA_CONTEXT_READY;
  }

  // The default sink's channels and description; nothing when there is no default sink.
  std::optional<std::pair<std::uint32_t, std::string>> DefaultSink() {
    struct Answer {
      bool done = false;
      std::optional<std::pair<std::uint32_t, std::string>> sink;
    } answer;
    pa_operation* op = gSound.pa_context_get_sink_info_by_name(
        context_, "@DEFAULT_SINK@",
        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
          auto* a = static_cast<Answer*>(user);
          if (eol != 0) {
            a->done = true;
            return;
          }
          if (info != nullptr)
            a->sink.emplace(info->channel_map.channels,
                            info->description ? info->description : info->name);
        },
        &answer);
    if (!Finish(op, answer.done)) return std::nullopt;
    return answer.sink;
  }

  // One volume for every channel of the default sink (the server keeps their balance).
  bool SetVolume(std::int32_t value) {
    if (!Ready() && !Connect()) return false;
    pa_cvolume volume;
    gSound.pa_cvolume_set(&volume, 1, static_cast<pa_volume_t>(value));
    struct Answer {
      bool done = false;
      bool ok = false;
    } answer;
    pa_operation* op = gSound.pa_context_set_sink_volume_by_name(
        context_, "@DEFAULT_SINK@", &volume,
        [](pa_context*, int success, void* user) {
          auto* a = static_cast<Answer*>(user);
          a->ok = success != 0;
          a->done = true;
        },
        &answer);
    return Finish(op, answer.done) && answer.ok;
  }

 private:
  // Runs the loop until `done` or the deadline; false at the deadline or when the loop failed.
  template <typename Done>
  bool Until(Done done) {
    const auto deadline = Clock::now() + kPulseStep;
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      if (gSound.pa_mainloop_prepare(loop_, static_cast<int>(left.count())) < 0 ||
          gSound.pa_mainloop_poll(loop_) < 0 || gSound.pa_mainloop_dispatch(loop_) < 0)
        return false;
    }
    return true;
  }

  // Waits for a request; a server that does not answer in time loses the connection, which the
  // next request makes again.
  bool Finish(pa_operation* op, const bool& done) {
    if (op == nullptr) return false;
    const bool answered = Until([&] {
      return done || gSound.pa_operation_get_state(op) != PA_OPERATION_RUNNING || !Ready();
    });
    if (!done) gSound.pa_operation_cancel(op);
    gSound.pa_operation_unref(op);
    if (!answered || !Ready()) Close();
    return done;
  }

  void Close() {
    if (context_ != nullptr) {
      gSound.pa_context_disconnect(context_);
      gSound.pa_context_unref(context_);
      context_ = nullptr;
    }
    if (loop_ != nullptr) {
      gSound.pa_mainloop_free(loop_);
      loop_ = nullptr;
    }
  }

  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// The ALSA simple mixer's playback volume: "Master" on "default", else its first playback
// element with a volume.
class Alsa {
 public:
  ~Alsa() {
    if (mixer_ != nullptr) gSound.snd_mixer_close(mixer_);
  }

  bool Open(MixerInfo& info) {
    if (!gSound.alsa) return false;
    if (gSound.snd_mixer_open(&mixer_, 0) < 0) return false;
    if (gSound.snd_mixer_attach(mixer_, "default") < 0 ||
        gSound.snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
        gSound.snd_mixer_load(mixer_) < 0)
      return false;
    auto* id = static_cast<snd_mixer_selem_id_t*>(alloca(gSound.snd_mixer_selem_id_sizeof()));
    std::memset(id, 0, gSound.snd_mixer_selem_id_sizeof());
    gSound.snd_mixer_selem_id_set_name(id, "Master");
    element_ = gSound.snd_mixer_find_selem(mixer_, id);
    if (element_ == nullptr || !gSound.snd_mixer_selem_has_playback_volume(element_)) {
      element_ = nullptr;
      for (snd_mixer_elem_t* e = gSound.snd_mixer_first_elem(mixer_); e != nullptr && !element_;
           e = gSound.snd_mixer_elem_next(e))
        if (gSound.snd_mixer_selem_is_active(e) && gSound.snd_mixer_selem_has_playback_volume(e))
          element_ = e;
    }
    if (element_ == nullptr) return false;
    long low = 0, high = 0;
    if (gSound.snd_mixer_selem_get_playback_volume_range(element_, &low, &high) < 0) return false;
    constexpr long kLow = std::numeric_limits<std::int32_t>::min();
    constexpr long kHigh = std::numeric_limits<std::int32_t>::max();
    info.name = std::string("ALSA ") + gSound.snd_mixer_selem_get_name(element_);
    info.channels = gSound.snd_mixer_selem_is_playback_mono(element_) ? 1 : 2;
    info.minimum = static_cast<std::int32_t>(std::clamp(low, kLow, kHigh));
    info.maximum = static_cast<std::int32_t>(std::clamp(high, kLow, kHigh));
    return true;
  }

  bool SetVolume(std::int32_t value) {
    return gSound.snd_mixer_selem_set_playback_volume_all(element_, value) == 0;
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
  snd_mixer_elem_t* element_ = nullptr;
};

// What lives on the worker's thread.
struct Device {
  MixerInfo info;
  bool opened = false;
  std::unique_ptr<Pulse> pulse;
  std::unique_ptr<Alsa> alsa;

  bool Open() {
    opened = OpenEither();
    return opened;
  }

  bool SetVolume(std::int32_t value) {
    if (pulse) return pulse->SetVolume(value);
    return alsa && alsa->SetVolume(value);
  }

 private:
  bool OpenEither() {
    LoadPulse();
    pulse = std::make_unique<Pulse>();
    if (gSound.pulse && pulse->Connect()) {
      if (const auto sink = pulse->DefaultSink()) {
        info = {"PulseAudio " + sink->second,
                true,
                sink->first,
                true,
                0,
                static_cast<std::int32_t>(PA_VOLUME_NORM)};
        return true;
      }
    }
    pulse.reset();
    LoadAlsa();
    alsa = std::make_unique<Alsa>();
    if (alsa->Open(info)) return true;
    alsa.reset();
    return false;
  }
};

// `value` within `from`'s bounds, at the same place within `to`'s.
std::int32_t Rescale(std::int32_t value, const MixerInfo& from, const MixerInfo& to) {
  if (from.minimum == to.minimum && from.maximum == to.maximum) return value;
  const double span = static_cast<double>(from.maximum) - from.minimum;
  const double place = span > 0 ? (static_cast<double>(value) - from.minimum) / span : 1.0;
  return static_cast<std::int32_t>(std::lround(
      to.minimum + std::clamp(place, 0.0, 1.0) * (static_cast<double>(to.maximum) - to.minimum)));
}

class DesktopMixer final : public Mixer {
 public:
  DesktopMixer(std::unique_ptr<Worker> worker, std::shared_ptr<Device> device, MixerInfo info)
      : worker_(std::move(worker)), device_(std::move(device)), info_(std::move(info)) {}

  const MixerInfo& Info() const override { return info_; }
  // Jobs run in order, after the opening: a device still opening takes the value (the last
  // one given) once it is open, in its own bounds.
  bool SetVolume(std::int32_t value) override {
    return worker_
        ->Run(
            [device = device_, value, presumed = info_] {
              return device->opened && device->SetVolume(Rescale(value, presumed, device->info));
            },
            kWriteWait)
        .value_or(false);
  }

 private:
  std::unique_ptr<Worker> worker_;
  std::shared_ptr<Device> device_;
  MixerInfo info_;
};

}  // namespace

std::unique_ptr<Mixer> OpenMixer(unsigned index) {
  if (index != 0) return nullptr;  // the master output is the only device
  auto worker = std::make_unique<Worker>();
  auto device = std::make_shared<Device>();
  const std::optional<bool> opened = worker->Run([device] { return device->Open(); }, kOpenWait);
  if (opened.has_value() && !*opened) return nullptr;
  // A sound server that is slow to answer costs the start no more than the wait above: the
  // mixer is taken as the usual master output, and comes alive once the server answers.
  MixerInfo info;
  if (opened.has_value()) {
    info = device->info;  // written by the job that has ended
  } else {
    info.name = "Master volume";
    platform::Trace("sound", "the sound server has not answered yet: the volume bar waits for it");
  }
  return std::make_unique<DesktopMixer>(std::move(worker), std::move(device), std::move(info));
}

bool MayAllocate(std::size_t) {
  return true;
}

}  // namespace platform::backend
