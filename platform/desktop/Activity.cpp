/*
 * Parks one wake-up per owner and runs them all, once, when activity is noted or the pointer
 * moves. Motions come from the X server's RECORD stream, read on a second thread that publishes
 * the position and a count through atomics and queues the wake-up to Qt's application thread. The
 * activity count and the parked wake-ups have no lock, so they must be touched on that thread
 * only.
 */
#include "platform/desktop/Activity.h"

#include <xcb/record.h>
#include <xcb/xcb.h>

#include <sys/socket.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

namespace platform::desktop {

namespace {

std::uint64_t gActivity = 0;
std::map<const void*, std::function<void()>> gWaiting;

void WakeAll() {
  if (gWaiting.empty()) return;
  // Emptied before the first call, so a wake-up may park itself again for the next activity
  // without changing the map being walked.
  auto waiting = std::move(gWaiting);
  gWaiting.clear();
  for (auto& [owner, wake] : waiting) wake();
}

// Follows pointer motion on its own X connections and thread: the server streams every
// motion to it, and nothing at all while the pointer rests.
class PointerFollower {
 public:
  bool Start() {
    control_ = xcb_connect(nullptr, nullptr);
    // An enabled recording occupies its connection with the stream, so ordinary requests need the
    // other one.
    data_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(control_) || xcb_connection_has_error(data_)) return Fail();
    const xcb_query_extension_reply_t* record = xcb_get_extension_data(control_, &xcb_record_id);
    if (record == nullptr || !record->present) return Fail();

    context_ = xcb_generate_id(control_);
    xcb_record_range_t range{};
    range.device_events.first = XCB_MOTION_NOTIFY;
    range.device_events.last = XCB_MOTION_NOTIFY;
    xcb_record_client_spec_t clients = XCB_RECORD_CS_ALL_CLIENTS;
    const auto created =
        xcb_record_create_context_checked(control_, context_, 0, 1, 1, &clients, &range);
    // Waiting for this check also makes sure the server knows the context before the second
    // connection names it.
    if (xcb_generic_error_t* error = xcb_request_check(control_, created)) {
      std::free(error);
      return Fail();
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(control_)).data->root;
    // A resting pointer sends nothing, so the first position has to be asked for.
    if (auto* pointer =
            xcb_query_pointer_reply(control_, xcb_query_pointer(control_, root), nullptr)) {
      Store(pointer->root_x, pointer->root_y);
      std::free(pointer);
    }
    // The stream is on before we say so: its first answer opens it.
    const auto cookie = xcb_record_enable_context(data_, context_);
    auto* first = xcb_record_enable_context_reply(data_, cookie, nullptr);
    const bool started = first != nullptr && first->category == 4;  // start of data
    std::free(first);
    if (!started) return Fail();
    thread_ = std::thread([this, cookie] { Follow(cookie); });
    return true;
  }

  void Stop() {
    if (!thread_.joinable()) return;
    // Cutting the stream's connection wakes the thread at once; the server drops the
    // recording with it.
    ::shutdown(xcb_get_file_descriptor(data_), SHUT_RDWR);
    thread_.join();
    // Only after the join, since the thread reads from data_ until then.
    Fail();
  }

  std::uint64_t Motions() const { return motions_.load(std::memory_order_acquire); }
  POINTAPI Position() const {
    const std::uint64_t packed = position_.load(std::memory_order_acquire);
    return {static_cast<std::int32_t>(packed >> 32),
            static_cast<std::int32_t>(packed & 0xFFFFFFFF)};
  }

 private:
  bool Fail() {
    for (xcb_connection_t** c : {&control_, &data_}) {
      if (*c != nullptr) xcb_disconnect(*c);
      *c = nullptr;
    }
    return false;
  }

  void Store(std::int32_t x, std::int32_t y) {
    // One atomic word, so a reader never gets x and y from different motions. x = 3, y = -1 packs
    // to 0x00000003FFFFFFFF; without the cast to 32 unsigned bits, the sign of y would spread over
    // the 3.
    position_.store((static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
                        static_cast<std::uint32_t>(y),
                    std::memory_order_release);
  }

  void Follow(xcb_record_enable_context_cookie_t cookie) {
    // A cut connection yields null here, which ends the thread.
    while (auto* reply = xcb_record_enable_context_reply(data_, cookie, nullptr)) {
      const bool ended = reply->category == 5;  // end of data
      const std::uint8_t* bytes = xcb_record_enable_context_data(reply);
      const int length = xcb_record_enable_context_data_length(reply);
      bool moved = false;
      // One reply can carry several 32-byte events: 64 bytes are read at offsets 0 and 32.
      for (int at = 0; reply->category == 0 && at + 32 <= length; at += 32) {
        if ((bytes[at] & 0x7F) != XCB_MOTION_NOTIFY) continue;
        const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(bytes + at);
        Store(motion->root_x, motion->root_y);
        moved = true;
      }
      std::free(reply);
      if (moved) {
        // Counted once per reply and after the position is stored, so whoever sees the new count
        // reads a position at least that recent.
        motions_.fetch_add(1, std::memory_order_acq_rel);
        // One wake-up on the UI thread's queue at a time, however fast the pointer moves.
        if (!wakePosted_.exchange(true) && QCoreApplication::instance() != nullptr)
          QMetaObject::invokeMethod(
              QCoreApplication::instance(),
              [this] {
                // Cleared first, so a motion during the wake-ups queues another round.
                wakePosted_ = false;
                WakeAll();
              },
              Qt::QueuedConnection);
      }
      if (ended) break;
    }
  }

  xcb_connection_t* control_ = nullptr;
  xcb_connection_t* data_ = nullptr;
  xcb_record_context_t context_ = 0;
  std::thread thread_;
  std::atomic<std::uint64_t> motions_{0};
  std::atomic<std::uint64_t> position_{0};
  std::atomic<bool> wakePosted_{false};
};

PointerFollower gFollower;
bool gFollowing = false;

}  // namespace

bool WatchPointer() {
  // Start is tried once per process; after a failure or a stop the answer stays false.
  static const bool started = gFollowing = gFollower.Start();
  return started && gFollowing;
}

// Once watching has begun, this must run before static objects are destroyed: a std::thread that
// is still joinable in its destructor terminates the program.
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
  point = gFollower.Position();
  return true;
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
