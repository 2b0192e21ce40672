// Per-user locks that stand for the single-instance test and the named mutex.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace platform::desktop {

// A private folder for this user's locks: $XDG_RUNTIME_DIR/vindaro, else /tmp/vindaro-UID. A
// folder of the user's own that others may enter is made private again. Empty when no such
// folder can be made or trusted (a link, another user's, not a folder).
std::filesystem::path RuntimeFolder();

// An exclusive flock on a file, taken without waiting.
class FileLock {
 public:
  enum class Result { Taken, Busy, Failed };

  FileLock() = default;
  ~FileLock() { Remove(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  Result Take(const std::filesystem::path& path);
  bool Held() const { return fd_ >= 0; }
  // Deletes the file while still holding it, then lets go.
  void Remove();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// The instance lock's file name, in the runtime folder or in the data folder.
inline constexpr const char* kInstanceLockName = "instance.lock";

// The single-instance claim, held by `lock`: in `runtimeFolder` (from RuntimeFolder()), or
// where there is none, on a file in `dataFolder` (made when missing), which only its user can
// write: two instances never run on one data folder. A lock that a start without a runtime
// folder holds there is honoured by every start. `showFolder` is where later starts can ask
// this one to show itself: empty for the data folder's lock.
struct InstanceClaim {
  FileLock::Result result = FileLock::Result::Failed;
  std::filesystem::path showFolder;
};
InstanceClaim ClaimInstance(FileLock& lock, const std::filesystem::path& runtimeFolder,
                            const std::filesystem::path& dataFolder);

// The running instance's door: a socket in the private folder, beside the instance lock, on
// which a later start asks it to show itself with the one line "show\n". Only the lock's holder
// listens; asks from any other user, and any other message, are ignored.
class ShowListener {
 public:
  ShowListener();
  ~ShowListener();
  ShowListener(const ShowListener&) = delete;
  ShowListener& operator=(const ShowListener&) = delete;

  // Listens in `folder`, which must be this user's and private; a socket file that an instance
  // which died left there is replaced (the caller holds the lock, so none other listens). The
  // socket is readable and writable by its owner only. `asked` runs on the UI thread, once for
  // each ask. False when it cannot listen.
  bool Listen(const std::filesystem::path& folder, std::function<void()> asked);
  // Stops listening and removes the socket file.
  void Close();

 private:
  struct Door;
  std::unique_ptr<Door> door_;
};

// The socket's file name inside the private folder.
inline constexpr const char* kShowSocketName = "instance.sock";

enum class AskResult {
  Asked,     // the message reached the listener's socket
  NoAnswer,  // nobody listens (none yet, or a socket file left behind), until the deadline
  Refused,   // the folder or the socket is not this user's: never used
  Failed,    // the system refused
};

// Asks the instance that listens in `folder` to show itself. Returns by `within` at the latest,
// whatever the other side does: a frozen listener only holds the ask in its queue.
AskResult AskToShow(const std::filesystem::path& folder, std::chrono::milliseconds within);

}  // namespace platform::desktop
