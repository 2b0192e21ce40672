// What each system call means: which window or control it acts on, which flags count, what
// it returns. Back-ends supply only the effect (platform/common/Backend.h).
#include "platform/Win32.h"

#include "platform/Background.h"

#include <map>
#include <memory>
#include <string>

#include "platform/Files.h"
#include "platform/common/Backend.h"
#include "platform/common/GlobalBlocks.h"
#include "platform/common/Handles.h"

namespace platform {

namespace {

// The two ordering constants are tested before the handle lookups; a handle that names neither a
// form nor a control is written as its number.
std::string NameOf(HWND hWnd) {
  if (hWnd == HWND_TOPMOST) return "HWND_TOPMOST";
  if (hWnd == HWND_NOTOPMOST) return "HWND_NOTOPMOST";
  if (const Form* form = backend::FormOf(hWnd)) return form->Name();
  if (const Control* control = backend::ControlOf(hWnd)) return control->Name();
  return std::to_string(hWnd);
}

// A std::string must not be built from a null pointer, so null becomes empty text.
std::string Text(const char* s) {
  return s != nullptr ? s : "";
}

// The claim is held apart from the state, so it can be let go while the state stays readable
// through MutexOf.
struct Mutex {
  backend::MutexState state;
  std::unique_ptr<backend::NameClaim> claim;
};
std::map<HANDLE, Mutex>& Mutexes() {
  static std::map<HANDLE, Mutex> mutexes;
  return mutexes;
}

}  // namespace

// Only `after` has an effect, switching topmost on or off; position, size and flags go into the
// record alone. Returns 1 for any live form, even when `after` is neither constant, and 0 for a
// handle that is not a form's.
Long SetWindowPos(HWND hWnd, HWND after, int x, int y, int cx, int cy, unsigned flags) {
  backend::RecordCall("SetWindowPos " + NameOf(hWnd) + " " + NameOf(after) + " " +
                      std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(cx) + " " +
                      std::to_string(cy) + " " + std::to_string(flags));
  Form* form = backend::FormOf(hWnd);
  if (form == nullptr) return 0;
  if (after == HWND_TOPMOST) form->SetTopmost(true);
  if (after == HWND_NOTOPMOST) form->SetTopmost(false);
  return 1;
}

Long SendMessageA(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  backend::RecordCall("SendMessageA " + NameOf(hWnd) + " " + std::to_string(msg) + " " +
                      std::to_string(wParam) + " " + std::to_string(lParam));
  switch (msg) {
    case CB_SHOWDROPDOWN: {
      Control* control = backend::ControlOf(hWnd);
      // The kind is checked first because the cast below does no checking of its own.
      if (control == nullptr || control->Kind() != ControlKind::ComboBox) return 0;
      static_cast<ComboBox*>(control)->SetDroppedDown(wParam != 0);
      return 1;
    }
    case WM_NCLBUTTONDOWN: {
      Form* form = backend::FormOf(hWnd);
      // Only a press on the caption starts a move, and only once the form has a peer. The answer
      // is 0 either way.
      if (form != nullptr && wParam == HTCAPTION)
        if (FormPeer* peer = backend::Access::Peer(*form)) peer->BeginMove();
      return 0;
    }
    default:
      return 0;
  }
}

Long ReleaseCapture() {
  backend::RecordCall("ReleaseCapture");
  backend::ReleaseMouse();
  return 1;
}

Long GetCursorPos(POINTAPI& point) {
  // Filled through a local, so the caller's point stays as it was when the position cannot be had.
  POINTAPI p;
  if (!backend::CursorPosition(p)) return 0;
  point = p;
  return 1;
}

namespace {
// The top bit is set, so as a 32-bit signed value this is negative, while success is 0.
constexpr Long kFailed = static_cast<Long>(0x80004005);  // E_FAIL

// Only a whole, successful answer ever appears at the path.
Long DownloadToFile(const std::string& url, const std::string& path,
                    std::chrono::milliseconds most) {
  if (url.empty() || path.empty()) return kFailed;
  ReplacementFile file(path);
  if (!file.Open()) return kFailed;
  // A failed write makes the callback return false. Whatever fails from here on, the temporary
  // file is removed when `file` goes out of scope.
  const bool fetched = backend::Fetch(
      url, [&](std::string_view bytes) { return file.Write(bytes); }, most);
  // What is fetched is read at once and deleted (a search's answer, a notice): a power cut
  // costs a fetch again, and waiting for the disk would hold up the song the answer names.
  return fetched && file.Commit(false) ? 0 : kFailed;
}
}  // namespace

Long URLDownloadToFileA(const void*, const char* url, const char* path, Long, const void*) {
  backend::RecordCall("URLDownloadToFileA " + Text(url));
  // Tested before the call below, which would build strings from these pointers.
  if (url == nullptr || path == nullptr) return kFailed;
  return DownloadToFile(url, path, {});
}

void URLDownloadToFileLater(const std::string& url, const std::string& path,
                            std::chrono::milliseconds most, std::function<void(Long)> then) {
  backend::RecordCall("URLDownloadToFileLater " + url);
  // The lambda holds its own copies of both strings, so the work does not depend on the caller's
  // still existing. Its result is the Long that `then` takes.
  backend::RunBeside([url, path, most] { return DownloadToFile(url, path, most); },
                     std::move(then));
}

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char*, const char*,
                        int show) {
  constexpr HINSTANCE kFileNotFound = 2;
  constexpr HINSTANCE kStarted = 42;  // any value over 32 means success
  backend::RecordCall("ShellExecuteA " + Text(verb) + " " + Text(file) + " " +
                      std::to_string(show));
  // A null or empty name never reaches the back-end and gets the same answer as a document that
  // could not be opened.
  if (file == nullptr || *file == '\0') return kFileNotFound;
  return backend::OpenDocument(file) ? kStarted : kFileNotFound;
}

HANDLE CreateMutexA(const void*, Boolean initialOwner, const char* name) {
  backend::RecordCall("CreateMutexA " + Text(name));
  // Taken from the numbering shared with windows, so a mutex handle never equals a window's.
  const HANDLE handle = common::NextHandle();
  Mutex& mutex = Mutexes()[handle];
  mutex.state = {Text(name), static_cast<bool>(initialOwner), false};
  // The name is claimed only for an initial owner; otherwise the mutex is recorded with no claim.
  if (initialOwner) mutex.claim = backend::ClaimName(mutex.state.name);
  return handle;
}

Long ReleaseMutex(HANDLE handle) {
  backend::RecordCall("ReleaseMutex " + std::to_string(handle));
  const auto it = Mutexes().find(handle);
  // Unknown, closed and unowned mutexes all give 0, so a second release of the same handle fails.
  if (it == Mutexes().end() || it->second.state.closed || !it->second.state.owned) return 0;
  it->second.state.owned = false;
  it->second.claim.reset();  // nobody waits on it: once let go, it is gone
  return 1;
}

Long CloseHandle(HANDLE handle) {
  backend::RecordCall("CloseHandle " + std::to_string(handle));
  const auto it = Mutexes().find(handle);
  if (it == Mutexes().end() || it->second.state.closed) return 0;
  // The entry stays in the table, marked closed: a second close returns 0, and MutexOf can still
  // report the state.
  it->second.state.closed = true;
  it->second.claim.reset();
  return 1;
}

namespace backend {

// Hands out a copy, which later calls on the handle do not change; nothing for a handle not in the
// table.
std::optional<MutexState> MutexOf(HANDLE handle) {
  const auto it = Mutexes().find(handle);
  if (it == Mutexes().end()) return std::nullopt;
  return it->second.state;
}

void ResetCommonState() {
  // Dropping the entries also destroys any claims still held. Unlike CloseHandle, this leaves no
  // closed state behind to look up.
  Mutexes().clear();
  common::ForgetRegistryKeys();
  common::ForgetMixers();
  common::ForgetGlobalBlocks();
  common::ForgetPictureHandles();
  common::ForgetTrayIcons();
  common::ForgetStartForm();
}

}  // namespace backend
}  // namespace platform
