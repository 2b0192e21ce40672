// What a back-end supplies: the peers of windows and controls, and the effects of the system
// calls whose meaning platform/common decides. Program code never includes this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/MediaKeys.h"
#include "platform/Types.h"

namespace platform::backend {

// --- peers ---
std::unique_ptr<FormPeer> CreateFormPeer(Form& form);
// Every kind of control but the player, which has a peer of its own type.
std::unique_ptr<ControlPeer> CreateControlPeer(Control& control, FormPeer& parent);
std::unique_ptr<PlayerPeer> CreatePlayerPeer(PlayerControl& player);

// The start window has been closed from outside: leave the message loop.
void MainFormClosed(Form& form);

// What only a back-end may do to windows and controls.
struct Access {
  static FormPeer* Peer(const Form& form) { return form.peer_.get(); }
  static ControlPeer* Peer(const Control& control) { return control.peer_.get(); }
  // The window is asked to close from outside (the user, another program, the end of the
  // session). False when a handler cancelled.
  static bool RequestClose(Form& form) { return form.RequestClose(); }
  // The window was moved on the desktop (twips); nothing is echoed back to the peer.
  static void Placed(Form& form, double left, double top) {
    form.left_ = left;
    form.top_ = top;
  }
  // The user edited the text in the peer's widget: stored without echoing it back.
  static void TextEdited(TextBox& box, std::string text) { box.text_ = std::move(text); }
  // Movie `movie` (its MovieNumber when it was loaded) stopped by itself, `failed` when it
  // could not be loaded or played: raises SongEnded when it is still the latest.
  static void MovieEnded(PlayerControl& player, std::uint64_t movie, bool failed = false) {
    if (movie == 0 || movie != player.movies_) return;
    player.failed_ = failed;
    Raise(player.SongEnded);
  }
};

// --- effects of system calls ---

// A system call as the program made it, for the record (the sim keeps it; the desktop not).
void RecordCall(const std::string& call);

// The cursor's position in the program's pixels; false when it cannot be read.
bool CursorPosition(POINTAPI& point);
// Lets go of a mouse grab.
void ReleaseMouse();
// Opens a document or web address with the desktop's handler; false when that failed to start.
bool OpenDocument(const std::string& file);
// Fetches `url`, handing the body to `write` piece by piece (false from it aborts); true when
// the server's whole answer was a success. `most` bounds the whole fetch when it is shorter
// than the back-end's own bound (zero: the back-end's bound). Safe from any thread.
bool Fetch(const std::string& url, const std::function<bool(std::string_view)>& write,
           std::chrono::milliseconds most = {});
// Runs `work` on a thread of its own, then `then` with its result on the windows' thread,
// between other window messages; `then` is dropped when the program ends first.
void RunBeside(std::function<Long()> work, std::function<void(Long)> then);

// A per-user claim on a name, held until the object is destroyed.
class NameClaim {
 public:
  virtual ~NameClaim() = default;
};
std::unique_ptr<NameClaim> ClaimName(const std::string& name);

// A modal message box; returns the button pressed.
int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title);

// The process's environment as "NAME=value" entries, and the desktop's per-user configuration
// folder (what "appdata" means when it is not set).
std::vector<std::string> Environment();
std::string ConfigFolder();

// The running program's own file, as a full path; empty when it cannot be told.
std::string OwnProgramPath();

// The values of the Run key, by name: where the back-end keeps them. The registry's meaning
// (keys, handles, buffers, result codes) is platform/common's.
struct RunValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  friend bool operator==(const RunValue&, const RunValue&) = default;
};
enum class StoreResult {
  Done,
  Missing,  // no such value
  Refused,  // a name or data the store cannot hold
  Failed,   // the store could not be read or changed, or keeps the value from us
};
StoreResult ReadRunValue(const std::string& name, RunValue& value);
StoreResult WriteRunValue(const std::string& name, const RunValue& value);
StoreResult DeleteRunValue(const std::string& name);
void RemoveRunValueLeftovers(const std::string& name);
// The system's master output as the first mixer device: its speakers and their volume.
struct MixerInfo {
  std::string name;         // the device, as the mixer's records name it
  bool hasSpeakers = true;  // a speakers line
  std::uint32_t channels = 2;
  bool hasVolume = true;     // a volume control on that line
  std::int32_t minimum = 0;  // its bounds
  std::int32_t maximum = 65535;
};
class Mixer {
 public:
  virtual ~Mixer() = default;
  virtual const MixerInfo& Info() const = 0;
  // Sets every channel of the speakers to `value` (within the bounds) before it returns, or
  // gives up within a bounded time; true when the device took the value.
  virtual bool SetVolume(std::int32_t value) = 0;
};
// Mixer device `index` (0 the first); null when there is none.
std::unique_ptr<Mixer> OpenMixer(unsigned index);

// Whether a global block of `bytes` may be had (the sim can refuse); the C++ allocator decides
// after that.
bool MayAllocate(std::size_t bytes);

// A notification-area icon as platform/common understood the record.
struct TrayIcon {
  HWND owner = 0;
  UINT id = 0;
  StdPicture picture;
  std::string tip;  // UTF-8
};
// Shows the icon, or changes the one shown under the same owner and id; false when the desktop
// has no notification area to show it in.
bool ShowTrayIcon(const TrayIcon& icon);
void RemoveTrayIcon(HWND owner, UINT id);
// Every Shell_NotifyIconA call with the record's bytes (as many as were read), for the record.
void RecordNotifyIcon(UINT message, std::span<const std::uint8_t> record);

// Joins the desktop's player controls for `keys`, which outlives the peer; null, quietly, where
// the desktop has none. The peer raises the keys' events and reads what they say is playing.
std::unique_ptr<MediaKeysPeer> OfferMediaKeys(MediaKeys& keys);

// Hands a notification to the desktop's notification service and returns at once; quietly
// nothing where there is none.
void ShowNotification(const std::string& summary, const std::string& body);

// --- what platform/common knows, for back-ends and their tests ---

// Resolves a window or control handle; null for a handle that names no such live object.
Form* FormOf(HWND hWnd);
Control* ControlOf(HWND hWnd);
// The picture a handle was issued for (StdPicture::Handle); empty for any other number.
StdPicture PictureOf(std::int32_t handle);
// The user acted on a notification-area icon: `code` is the action's message number
// (WM_LBUTTONUP …, WM_MOUSEMOVE for the pointer over it). It reaches the icon's window as the
// icon's callback says; an icon or window that is gone hears nothing.
void TrayIconAction(HWND owner, UINT id, UINT code);

struct MutexState {
  std::string name;
  bool owned = false;
  bool closed = false;
};
// A handle from CreateMutexA; nothing for any other handle.
std::optional<MutexState> MutexOf(HANDLE handle);
// How many registry keys are open (opened and not yet closed).
std::size_t OpenRegistryKeys();
// Global blocks allocated and not yet freed.
std::size_t LiveGlobalBlocks();
// Forgets every mutex, open registry key, mixer, global block, picture handle, tray icon and
// the start window (a test's fresh desktop).
void ResetCommonState();

}  // namespace platform::backend
