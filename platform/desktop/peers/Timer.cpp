// A timer over QTimer. One whose tick only reacts to a moved cursor rests while nothing moves.
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "platform/desktop/peers/Qt.h"

namespace platform::desktop {
namespace {

class TimerPeer final : public ControlPeer {
  using Clock = std::chrono::steady_clock;

 public:
  explicit TimerPeer(TimerControl& timer) : timer_(timer) {
    QObject::connect(&qtimer_, &QTimer::timeout, [this] { Tick(); });
    Update();
  }
  ~TimerPeer() override {
    DropHeld(this);
    CancelWake(this);
    ReleasePointer(this);
  }

  void Update() override {
    CancelWake(this);
    const bool run = timer_.Enabled() && timer_.Interval() > 0 && static_cast<bool>(timer_.Timer);
    if (!run) {
      qtimer_.stop();
      DropKeptTick();
      ReleasePointer(this);
      return;
    }
    qtimer_.setTimerType(timer_.Interval() < 20 ? Qt::PreciseTimer : Qt::CoarseTimer);
    if (!qtimer_.isActive() || qtimer_.interval() != TickInterval()) {
      qtimer_.start(TickInterval());
      DropKeptTick();
      nextStep_ = Clock::now();
    }
  }

 private:
  void Tick() {
    if (Holding()) return KeepTick();
    if (!timer_.IdleWhileCursorRests()) {
      Deliver(this, timer_.Timer);
      return;
    }
    // Looking every step anyway, this tick takes the pointer's news itself: the follower's
    // thread need not wake for them too.
    const bool watched = WatchPointer();
    if (watched) HoldPointer(this);
    const bool moved = watched && CatchUpPointer();
    const auto motions = PointerMotions();
    const auto activity = Activity();
    // The server sends a motion's place at the latest with the next tick's news: judge the
    // steps up to the last tick, whose every place is known by now.
    const auto now = Clock::now();
    if (!watched && nextStep_ > now) nextStep_ = now;  // a tick a little early still looks
    RaiseSteps(watched ? lastTick_ : now);
    lastTick_ = now;
    // Nothing moved or happened for a while, and the last tick saw the cursor where it is now:
    // every further tick would find the same, so rest until the pointer or the program stirs.
    // A while, not one tick: a mouse reporting as often as the timer ticks leaves some ticks
    // without news, and each rest and wake costs more than a tick.
    const bool quiet = motions == motionsAtLastTick_ && activity == activityAtLastTick_;
    quietTicks_ = quiet ? quietTicks_ + 1 : 0;
    motionsAtLastTick_ = motions;
    activityAtLastTick_ = Activity();
    const int restAfter = std::max(1, static_cast<int>(kRestAfter.count() / TickInterval()));
    if (quietTicks_ >= restAfter && qtimer_.isActive() && watched) {
      quietTicks_ = 0;
      qtimer_.stop();
      ReleasePointer(this);
      WakeOnActivity(this, [this] {
        Update();
        nextStep_ = lastTick_ = Clock::now();  // what came before the wake was the rest
        // Sample at once, from the event loop: by the next tick the pointer may have moved on.
        QTimer::singleShot(0, &qtimer_, [this] {
          if (qtimer_.isActive()) Tick();
        });
      });
    }
    if (moved) PointerMoved();  // last: those woken may change this timer
  }

  // While a fetch holds the program the timer is as good as blocked: however often it came
  // due, it ticks once when the hold is over.
  void KeepTick() {
    if (tickKept_) return;
    tickKept_ = true;
    Keep(this, [this] {
      tickKept_ = false;
      if (qtimer_.isActive()) Tick();
    });
  }
  // Stopped or started again: what was due before is not.
  void DropKeptTick() {
    if (!tickKept_) return;
    tickKept_ = false;
    DropHeld(this);
  }

  // A followed pointer's path is known step by step, so a timer that only looks at it need
  // not wake for each step: it wakes every few and replays them (RaiseSteps). The steps
  // judged are the same; a summoning comes at most a tick later.
  int TickInterval() const {
    const bool replayed =
        timer_.IdleWhileCursorRests() && timer_.Interval() < kLongestTick && WatchPointer();
    return replayed ? std::min(timer_.Interval() * kStepsATick, kLongestTick) : timer_.Interval();
  }

  // Each step of the interval since the last tick, seeing the pointer where it was at that
  // step: a tick the busy machine delayed loses none of the path.
  void RaiseSteps(Clock::time_point until) {
    const auto step = std::chrono::milliseconds(timer_.Interval());
    if (nextStep_ + kMostSteps * step <= until) nextStep_ = until - (kMostSteps - 1) * step;
    for (; nextStep_ <= until && timer_.Enabled(); nextStep_ += step) {
      ReplayPointerAt(nextStep_);
      Raise(timer_.Timer);
    }
    EndPointerReplay();
  }

  static constexpr int kMostSteps = 40;  // 200 ms of a 5 ms sampler
  static constexpr int kStepsATick = 4;
  static constexpr int kLongestTick = 20;  // ms
  static constexpr auto kRestAfter = std::chrono::milliseconds(40);

  TimerControl& timer_;
  QTimer qtimer_;
  Clock::time_point nextStep_;
  Clock::time_point lastTick_;
  std::uint64_t motionsAtLastTick_ = ~0ull;
  std::uint64_t activityAtLastTick_ = ~0ull;
  int quietTicks_ = 0;
  bool tickKept_ = false;
};

}  // namespace

std::unique_ptr<ControlPeer> CreateTimerPeer(TimerControl& timer) {
  return std::make_unique<TimerPeer>(timer);
}

}  // namespace platform::desktop
