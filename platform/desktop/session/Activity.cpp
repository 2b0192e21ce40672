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
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::desktop {

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t gActivity = 0;
std::map<const void*, std::function<void()>> gWaiting;

void WakeAll() {
  if (gWaiting.empty()) return;
  auto waiting = std::move(gWaiting);
  gWaiting.clear();
  for (auto& [owner, wake] : waiting) wake();
}

// Follows the pointer on its own X connections and thread, woken only when it moves: the
// server sends nothing while the pointer rests.
//
// Three signals, because none alone covers every way the pointer moves:
//  - XInput2 raw motion on the root: every device's motion, whatever window is under the
//    pointer and whoever grabbed it. Being ordinary events, they reach us at once.
//  - core motion on the root: warps (which make no raw motion) over the bare desktop and over
//    windows that let motion pass to their parents.
//  - the RECORD stream of motion: warps over windows that listen for motion. The server sends
//    the stream only when it flushes some client's output; a listening window's events do that.
// Each batch of signals asks the server where the pointer is: one answer, always the newest,
// so a late stream never moves the known position backwards.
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
      Store(pointer->root_x, pointer->root_y);
      std::free(pointer);
    }
    // The stream is on before we say so: its first answer opens it.
    const auto cookie = xcb_record_enable_context(data_, context_);
    auto* first = xcb_record_enable_context_reply(data_, cookie, nullptr);
    const bool started = first != nullptr && first->category == 4;  // start of data
    std::free(first);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!started || stop_ < 0) return Fail();
    thread_ = std::thread([this, cookie] {
      ::pthread_setname_np(::pthread_self(), "vindaro-pointer");  // as top -H shows it
      Follow(cookie);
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

  std::uint64_t Motions() const { return motions_.load(std::memory_order_acquire); }
  POINTAPI Position() const { return Unpack(position_.load(std::memory_order_acquire)); }

  // Where the pointer was at `when`: the last position learnt by then (the oldest kept when
  // `when` is older still).
  POINTAPI PositionAt(Clock::time_point when) const {
    std::lock_guard lock(pathLock_);
    if (pathSize_ == 0) return Position();
    std::size_t k = 0;
    for (; k + 1 < pathSize_; ++k) {
      const Sighting& s = path_[(pathEnd_ + kPath - 1 - k) % kPath];
      if (s.at <= when) return Unpack(s.packed);
    }
    return Unpack(path_[(pathEnd_ + kPath - 1 - k) % kPath].packed);
  }

 private:
  static std::uint64_t Pack(std::int32_t x, std::int32_t y) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
           static_cast<std::uint32_t>(y);
  }
  static POINTAPI Unpack(std::uint64_t packed) {
    return {static_cast<std::int32_t>(packed >> 32),
            static_cast<std::int32_t>(packed & 0xFFFFFFFF)};
  }

  bool Fail() {
    for (xcb_connection_t** c : {&control_, &data_}) {
      if (*c != nullptr) xcb_disconnect(*c);
      *c = nullptr;
    }
    if (stop_ >= 0) ::close(stop_);
    stop_ = -1;
    return false;
  }

  void SelectRawMotion() {
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(control_, &xcb_input_id);
    if (input == nullptr || !input->present) return;
    // Asking for 2.2: from 2.1 on, raw events reach every client that selects them, even
    // while another holds a grab.
    auto* version = xcb_input_xi_query_version_reply(
        control_, xcb_input_xi_query_version(control_, 2, 2), nullptr);
    const bool usable = version != nullptr && version->major_version >= 2;
    std::free(version);
    if (!usable) return;
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
    const auto selected = xcb_input_xi_select_events_checked(control_, root_, 1, &mask.head);
    if (xcb_generic_error_t* error = xcb_request_check(control_, selected)) {
      std::free(error);
      return;
    }
    inputOpcode_ = input->major_opcode;
  }

  bool Store(std::int32_t x, std::int32_t y) {
    const std::uint64_t packed = Pack(x, y);
    if (position_.exchange(packed, std::memory_order_acq_rel) == packed) return false;
    Sighted(Clock::now(), packed);
    return true;
  }

  // Adds a position to the path, unless it is where the path already ends; never before the
  // path's end, so the path stays in order of time.
  void Sighted(Clock::time_point at, std::uint64_t packed) {
    std::lock_guard lock(pathLock_);
    if (pathSize_ > 0) {
      const Sighting& last = path_[(pathEnd_ + kPath - 1) % kPath];
      if (last.packed == packed) return;
      at = std::max(at, last.at);
    }
    path_[pathEnd_] = {at, packed};
    pathEnd_ = (pathEnd_ + 1) % kPath;
    pathSize_ = std::min(pathSize_ + 1, kPath);
  }

  // Drains the events already sent: whether any told of motion. Motion on the root names
  // where the pointer went: each such place joins the path, spaced as the server's times
  // space them, so a batch that waited for this thread keeps every step a mouse made.
  bool TakeEvents() {
    bool moved = false;
    std::vector<xcb_motion_notify_event_t> places;
    while (xcb_generic_event_t* event = xcb_poll_for_event(control_)) {
      const std::uint8_t type = event->response_type & 0x7F;
      if (type == XCB_MOTION_NOTIFY) {
        moved = true;
        places.push_back(*reinterpret_cast<const xcb_motion_notify_event_t*>(event));
      }
      if (type == XCB_GE_GENERIC && inputOpcode_ != 0) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension == inputOpcode_ && generic->event_type == XCB_INPUT_RAW_MOTION)
          moved = true;
      }
      std::free(event);
    }
    const auto now = Clock::now();
    for (const auto& place : places) {
      const auto before = std::chrono::milliseconds(places.back().time - place.time);
      Sighted(now - before, Pack(place.root_x, place.root_y));
    }
    return moved;
  }

  // Drains the stream's answers already sent: whether the last motion in them left the
  // position we know (what we already asked about needs no asking again). `ended` when the
  // stream is over.
  bool TakeRecord(xcb_record_enable_context_cookie_t cookie, bool& ended) {
    std::optional<std::uint64_t> last;
    void* answer = nullptr;
    xcb_generic_error_t* error = nullptr;
    while (xcb_poll_for_reply(data_, cookie.sequence, &answer, &error) != 0) {
      std::free(error);
      error = nullptr;
      auto* reply = static_cast<xcb_record_enable_context_reply_t*>(answer);
      answer = nullptr;
      if (reply == nullptr || reply->category == 5) {  // end of data
        std::free(reply);
        ended = true;
        break;
      }
      const std::uint8_t* bytes = xcb_record_enable_context_data(reply);
      const int length = xcb_record_enable_context_data_length(reply);
      for (int at = 0; reply->category == 0 && at + 32 <= length; at += 32) {
        if ((bytes[at] & 0x7F) != XCB_MOTION_NOTIFY) continue;
        const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(bytes + at);
        last = Pack(motion->root_x, motion->root_y);
      }
      std::free(reply);
    }
    return last && *last != position_.load(std::memory_order_acquire);
  }

  void Follow(xcb_record_enable_context_cookie_t cookie) {
    pollfd fds[3] = {{stop_, POLLIN, 0},
                     {xcb_get_file_descriptor(control_), POLLIN, 0},
                     {xcb_get_file_descriptor(data_), POLLIN, 0}};
    for (;;) {
      bool ended = false;
      // Both queues drained before sleeping: an answer we waited for may have brought events.
      const bool events = TakeEvents();
      const bool recorded = TakeRecord(cookie, ended);
      if (ended || xcb_connection_has_error(control_) || xcb_connection_has_error(data_)) return;
      nfds_t watched = 3;
      timespec pause{};
      timespec* timeout = nullptr;  // none: sleep until the server sends something
      if (events || recorded) {
        if (Ask()) Wake();
        // A fast mouse reports far more often than the sampler looks: let what comes in the
        // next moment gather, then take it all at once.
        pause.tv_nsec = std::chrono::nanoseconds(kGather).count();
        timeout = &pause;
        watched = 1;
      }
      if (::ppoll(fds, watched, timeout, nullptr) < 0 && errno != EINTR) return;
      if (fds[0].revents != 0) return;
    }
  }

  // Where the pointer is now; whether that differs from what we knew.
  bool Ask() {
    auto* pointer = xcb_query_pointer_reply(control_, xcb_query_pointer(control_, root_), nullptr);
    if (pointer == nullptr) return false;
    const bool moved = Store(pointer->root_x, pointer->root_y);
    std::free(pointer);
    return moved;
  }

  void Wake() {
    motions_.fetch_add(1, std::memory_order_acq_rel);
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

  static constexpr auto kGather = std::chrono::milliseconds(4);  // under the sampler's 5 ms

  // The positions learnt, with when: a second of a fast mouse, for replayed steps.
  struct Sighting {
    Clock::time_point at;
    std::uint64_t packed = 0;
  };
  static constexpr std::size_t kPath = 256;
  mutable std::mutex pathLock_;
  std::array<Sighting, kPath> path_{};
  std::size_t pathEnd_ = 0;
  std::size_t pathSize_ = 0;

  xcb_connection_t* control_ = nullptr;
  xcb_connection_t* data_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_record_context_t context_ = 0;
  std::uint8_t inputOpcode_ = 0;  // 0: no raw motion
  int stop_ = -1;
  std::thread thread_;
  std::atomic<std::uint64_t> motions_{0};
  std::atomic<std::uint64_t> position_{0};
  std::atomic<bool> wakePosted_{false};
};

PointerFollower gFollower;
bool gFollowing = false;
std::optional<Clock::time_point> gReplayed;

}  // namespace

bool WatchPointer() {
  static const bool started = gFollowing = gFollower.Start();
  return started && gFollowing;
}

void StopWatchingPointer() {
  if (!gFollowing) return;
  gFollowing = false;
  gFollower.Stop();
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
