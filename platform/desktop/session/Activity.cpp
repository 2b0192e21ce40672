#include "platform/desktop/session/Activity.h"

#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "platform/desktop/session/PointerPath.h"

namespace platform::desktop {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t gActivity = 0;
std::map<const void*, std::function<void()>> gWaiting;

bool gWakeKept = false;

void WakeAll() {
  if (gWaiting.empty()) return;
  // Those woken may tell the program (a resting sampler's tick, the pointer over the tray's
  // icon): once the hold is over, whoever still waits then.
  if (Holding()) {
    if (!gWakeKept) {
      gWakeKept = true;
      Keep(nullptr, [] {
        gWakeKept = false;
        WakeAll();
      });
    }
    return;
  }
  auto waiting = std::move(gWaiting);
  gWaiting.clear();
  for (auto& [owner, wake] : waiting) wake();
}

// Follows the pointer on its own X connections, woken only when it moves: the server sends
// nothing while the pointer rests.
//
// Three signals, because none alone covers every way the pointer moves:
//  - XInput2 raw motion on the root: every device's motion, whatever window is under the
//    pointer and whoever grabbed it. It names no place, but it comes at once and makes the
//    server send the RECORD stream below.
//  - core motion on the root: warps (which make no raw motion) over the bare desktop and over
//    windows that let motion pass to their parents.
//  - the RECORD stream of motion: every motion with its place, warps over windows that listen
//    for motion too. The server sends the stream only when it flushes some client's output;
//    raw motion or a listening window's events do that.
// Places are put on the path at the server's own times, so what is taken late, or from the
// slower stream, still lands where it happened, and nothing older moves the position back.
// Those rules are PointerPath's; this class takes what X sends and hands it over.
//
// The thread takes what came at most once a sampler's step, however many events the devices
// send. While a sampler looks each step anyway (Hold), the thread sleeps and the sampler
// takes the events itself (CatchUp): one wake-up a step for both.
class PointerFollower {
 public:
  bool Start() {
    control_ = xcb_connect(nullptr, nullptr);
    data_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(control_) || xcb_connection_has_error(data_)) return Fail();
    const xcb_query_extension_reply_t* record = xcb_get_extension_data(control_, &xcb_record_id);
    if (record == nullptr || !record->present) return Fail();
    root_ = xcb_setup_roots_iterator(xcb_get_setup(control_)).data->root;

    context_ = xcb_generate_id(control_);
    xcb_record_range_t range{};
    range.device_events.first = XCB_MOTION_NOTIFY;
    range.device_events.last = XCB_MOTION_NOTIFY;
    xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    const auto created =
        xcb_record_create_context_checked(control_, context_, 0, 1, 1, &clients, &range);
    if (xcb_generic_error_t* error = xcb_request_check(control_, created)) {
      std::free(error);
      return Fail();
    }
    const std::uint32_t motion = XCB_EVENT_MASK_POINTER_MOTION;
    xcb_change_window_attributes(control_, root_, XCB_CW_EVENT_MASK, &motion);
    SelectRawMotion();  // without it, device motion still comes, later, with the stream
    if (auto* pointer =
            xcb_query_pointer_reply(control_, xcb_query_pointer(control_, root_), nullptr)) {
      std::lock_guard lock(pathLock_);
      path_.Begin({pointer->root_x, pointer->root_y}, Clock::now());
      std::free(pointer);
    }
    // The stream is on before we say so: its first answer opens it.
    cookie_ = xcb_record_enable_context(data_, context_);
    auto* first = xcb_record_enable_context_reply(data_, cookie_, nullptr);
    const bool started = first != nullptr && first->category == 4;  // start of data
    std::free(first);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    nudge_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!started || stop_ < 0 || nudge_ < 0) return Fail();
    thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "vindaro-pointer");  // as top -H shows it
      Follow();
    });
    return true;
  }

  ~PointerFollower() { Stop(); }  // also when the program ends without closing its session

  void Stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) {
      // Cutting the stream's connection wakes the thread all the same.
      ::shutdown(xcb_get_file_descriptor(data_), SHUT_RDWR);
    }
    thread_.join();
    Fail();
  }

  // While held, the thread leaves the connections to whoever calls CatchUp each step.
  void Hold(bool held) {
    if (held_.exchange(held, std::memory_order_acq_rel) == held || nudge_ < 0) return;
    const std::uint64_t one = 1;
    if (::write(nudge_, &one, sizeof one) < 0) {
      // The counter is full, so the thread has a nudge waiting already.
    }
  }

  // Takes what the server sent, without asking it anything: whether the pointer moved.
  bool CatchUp() {
    if (!thread_.joinable()) return false;
    return Take().moved;
  }

  std::uint64_t Motions() const { return motions_.load(std::memory_order_acquire); }
  POINTAPI Position() const {
    std::lock_guard lock(pathLock_);
    return path_.Position();
  }

  POINTAPI PositionAt(Clock::time_point when) const {
    std::lock_guard lock(pathLock_);
    return path_.PositionAt(when);
  }

 private:
  bool Fail() {
    for (xcb_connection_t** c : {&control_, &data_}) {
      if (*c != nullptr) xcb_disconnect(*c);
      *c = nullptr;
    }
    for (int* fd : {&stop_, &nudge_}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    return false;
  }

  // On the stream's connection, so one connection tells that something moved and where.
  void SelectRawMotion() {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(data_, &xcb_input_id);
    if (input == nullptr || !input->present) return;
    // Asking for 2.2: from 2.1 on, raw events reach every client that selects them, even
    // while another holds a grab.
    auto* version =
        xcb_input_xi_query_version_reply(data_, xcb_input_xi_query_version(data_, 2, 2), nullptr);
    const bool usable = version != nullptr && version->major_version >= 2;
    std::free(version);
    if (!usable) return;
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    const auto selected = xcb_input_xi_select_events_checked(data_, root_, 1, &mask.head);
    if (xcb_generic_error_t* error = xcb_request_check(data_, selected)) {
      std::free(error);
      return;
    }
    inputOpcode_ = input->major_opcode;
  }

  struct Taken {
    bool stirred = false;  // something moved: more may follow
    bool moved = false;    // the path grew
    bool ended = false;    // the stream is over
  };

  // Drains both connections of what was already sent, without waiting.
  Taken Take() {
    std::lock_guard lock(takeLock_);
    Taken taken;
    std::vector<PointerPlace>& places = places_;
    places.clear();
    while (xcb_generic_event_t* event = xcb_poll_for_event(control_)) {
      if ((event->response_type & 0x7F) == XCB_MOTION_NOTIFY) {
        const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        places.push_back({motion->time, {motion->root_x, motion->root_y}});
      }
      std::free(event);
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(data_)) {
      const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
      if ((event->response_type & 0x7F) == XCB_GE_GENERIC && inputOpcode_ != 0 &&
          generic->extension == inputOpcode_ && generic->event_type == XCB_INPUT_RAW_MOTION)
        taken.stirred = true;
      std::free(event);
    }
    const std::size_t fromRoot = places.size();
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    while (xcb_poll_for_reply(data_, cookie_.sequence, &answer, &error) != 0) {
      std::free(error);
      error = nullptr;
      auto* reply = static_cast<xcb_record_enable_context_reply_t*>(answer);
      answer = nullptr;
      if (reply == nullptr || reply->category == 5) {  // end of data
        std::free(reply);
        taken.ended = true;
        break;
      }
      const std::uint8_t* bytes = xcb_record_enable_context_data(reply);
      const int length = xcb_record_enable_context_data_length(reply);
      for (int at = 0; reply->category == 0 && at + 32 <= length; at += 32) {
        if ((bytes[at] & 0x7F) != XCB_MOTION_NOTIFY) continue;
        const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(bytes + at);
        places.push_back({motion->time, {motion->root_x, motion->root_y}});
      }
      std::free(reply);
    }
    if (!places.empty()) taken.stirred = true;
    // The server writes the stream out a flush late: the last motion's place would wait for
    // the next motion. A question it answers makes it flush again; the answer is dropped, never
    // waited for.
    if (taken.stirred) {
      xcb_discard_reply(control_, xcb_get_input_focus(control_).sequence);
      xcb_flush(control_);
    }
    if (places.empty()) return taken;
    const auto now = Clock::now();
    const std::span<const PointerPlace> all(places);
    {
      std::lock_guard lock(pathLock_);
      taken.moved = path_.Take(all.first(fromRoot), all.subspan(fromRoot), now);
    }
    if (taken.moved) motions_.fetch_add(1, std::memory_order_acq_rel);
    return taken;
  }

  void Follow() {
    const int control = xcb_get_file_descriptor(control_);
    const int data = xcb_get_file_descriptor(data_);
    for (;;) {
      const bool held = held_.load(std::memory_order_acquire);
      bool stirred = false;
      if (!held) {
        const Taken taken = Take();
        if (taken.ended || xcb_connection_has_error(control_) || xcb_connection_has_error(data_))
          return;
        if (taken.moved) Wake();
        stirred = taken.stirred;
      }
      // Held: only a nudge or the stop. Stirred: nothing until the next step, so that what
      // comes in between is taken at once. Otherwise until the server sends something.
      pollfd fds[4] = {
          {stop_, POLLIN, 0}, {nudge_, POLLIN, 0}, {control, POLLIN, 0}, {data, POLLIN, 0}};
      const nfds_t watched = held || stirred ? 2 : 4;
      timespec pause{};
      timespec* timeout = nullptr;
      if (!held && stirred) {
        const auto since = Clock::now().time_since_epoch() % kStep;
        pause.tv_nsec = std::chrono::nanoseconds(kStep - since).count();
        timeout = &pause;
      }
      if (::ppoll(fds, watched, timeout, nullptr) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
      if (fds[1].revents != 0) {
        std::uint64_t count = 0;
        if (::read(nudge_, &count, sizeof count) < 0) {
          // Already read: nothing was waiting.
        }
      }
    }
  }

  void Wake() {
    // One wake-up on the UI thread's queue at a time, however fast the pointer moves.
    if (!wakePosted_.exchange(true) && QCoreApplication::instance() != nullptr)
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [this] {
            wakePosted_ = false;
            WakeAll();
          },
          Qt::QueuedConnection);
  }

  static constexpr auto kStep = std::chrono::milliseconds(5);  // the sampler's

  // Taken from by the thread and the sampler, looked at by the UI thread's replayed steps.
  mutable std::mutex pathLock_;
  PointerPath path_;

  // Draining the connections, whichever thread does it; then pathLock_.
  std::mutex takeLock_;
  std::vector<PointerPlace> places_;

  xcb_connection_t* control_ = nullptr;
  xcb_connection_t* data_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_record_context_t context_ = 0;
  xcb_record_enable_context_cookie_t cookie_{};
  std::uint8_t inputOpcode_ = 0;  // 0: no raw motion
  int stop_ = -1;
  int nudge_ = -1;
  std::thread thread_;
  std::atomic<bool> held_{false};
  std::atomic<std::uint64_t> motions_{0};
  std::atomic<bool> wakePosted_{false};
};

PointerFollower gFollower;
bool gFollowing = false;
std::optional<Clock::time_point> gReplayed;
std::set<const void*> gHolders;

}  // namespace

bool WatchPointer() {
  static const bool started = gFollowing = gFollower.Start();
  return started && gFollowing;
}

void StopWatchingPointer() {
  if (!gFollowing) return;
  gFollowing = false;
  gHolders.clear();
  gFollower.Stop();
}

void HoldPointer(const void* owner) {
  if (!gFollowing) return;
  gHolders.insert(owner);
  gFollower.Hold(true);
}

void ReleasePointer(const void* owner) {
  if (gHolders.erase(owner) == 0 || !gHolders.empty()) return;
  gFollower.Hold(false);
}

bool CatchUpPointer() {
  return gFollowing && gFollower.CatchUp();
}

void PointerMoved() {
  WakeAll();
}

std::uint64_t PointerMotions() {
  return gFollower.Motions();
}

bool WatchedPointer(POINTAPI& point) {
  if (!gFollowing) return false;
  point = gReplayed ? gFollower.PositionAt(*gReplayed) : gFollower.Position();
  return true;
}

void ReplayPointerAt(std::chrono::steady_clock::time_point when) {
  gReplayed = when;
}

void EndPointerReplay() {
  gReplayed.reset();
}

void NoteActivity() {
  ++gActivity;
  WakeAll();
}

std::uint64_t Activity() {
  return gActivity;
}

void WakeOnActivity(const void* owner, std::function<void()> wake) {
  gWaiting[owner] = std::move(wake);
}

void CancelWake(const void* owner) {
  gWaiting.erase(owner);
}

}  // namespace platform::desktop
