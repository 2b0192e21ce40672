#include "platform/desktop/Instance.h"

#include "platform/desktop/DesktopRules.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace platform::desktop {

namespace {
bool PrivateFolder(const std::filesystem::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         (st.st_mode & 077) == 0;
}
}  // namespace

std::filesystem::path RuntimeFolder() {
  const auto folder = RuntimeFolderFor(std::getenv("XDG_RUNTIME_DIR"), ::getuid());
  return PrivateFolder(folder) ? folder : std::filesystem::path{};
}

FileLock::Result FileLock::Take(const std::filesystem::path& path) {
  Remove();
  // Another holder may delete the file as it lets go: a lock on a file that is no longer
  // at the path counts for nothing, so check and try the new file.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? Result::Busy : Result::Failed;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      path_ = path;
      return Result::Taken;
    }
    ::close(fd);
  }
  return Result::Failed;
}

void FileLock::Remove() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform::desktop
