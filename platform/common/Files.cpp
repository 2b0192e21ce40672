#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> ReadFileStart(const fs::path& path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Read in place into room for the size the file has now, growing only if it grows meanwhile:
  // the bytes are held once, not copied through a stream's doubling buffer.
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  std::string bytes;
  bytes.resize(ec ? 0 : std::min<std::uintmax_t>(size, most));
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (got >= most) break;
      bytes.resize(std::min(most, std::max<std::size_t>(got * 2, got + 65536)));
    }
    in.read(bytes.data() + got, static_cast<std::streamsize>(bytes.size() - got));
    got += static_cast<std::size_t>(in.gcount());
    if (!in) break;
  }
  if (in.bad()) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  return ReadFileStart(path, std::string().max_size());
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacementFile::Open() {
  temporary_ = path_.string() + ".XXXXXX";
  fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) temporary_.clear();
  // Held while it is written, so a clean-up of leftovers passes over a write in progress; the
  // system lets go of it when the writer dies.
  if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
  ok_ = fd_ >= 0;
  return ok_;
}

bool ReplacementFile::Write(std::string_view bytes) {
  while (ok_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    ok_ = n > 0;
    if (ok_) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_;
}

bool ReplacementFile::Commit(bool durable) {
  if (fd_ < 0) return false;
  // The permissions the file had, or those a file written the ordinary way would get.
  struct stat old {};
  mode_t mode = 0;
  if (::stat(path_.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ok_ = ok_ && ::fchmod(fd_, mode) == 0;
  ok_ = ok_ && (!durable || ::fsync(fd_) == 0);
  ok_ = ::close(fd_) == 0 && ok_;
  fd_ = -1;
  ok_ = ok_ && std::rename(temporary_.c_str(), path_.c_str()) == 0;
  if (ok_) temporary_.clear();  // it is the file now
  return ok_;
}

namespace {

// Where the bytes behind `path` live: links followed (relative ones from their own folder),
// the last one allowed to point at a file that does not exist yet. Nothing for a loop.
std::optional<fs::path> LinkTarget(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    const fs::path next = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// A file the user keeps from us: one we cannot read (we would lose what we do not know) or
// one without write permission (also for an administrator, who could write it anyway).
bool LeftAlone(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;  // no file yet: nothing to keep
  if (!S_ISREG(st.st_mode)) return true;
  if ((st.st_mode & 0222) == 0 || ::access(file.c_str(), W_OK) != 0) return true;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  ::close(fd);
  return false;
}

}  // namespace

bool ReplaceFile(const fs::path& path, const std::string& contents) {
  const auto target = LinkTarget(path);
  if (!target || LeftAlone(*target)) return false;
  ReplacementFile file(*target);
  return file.Open() && file.Write(contents) && file.Commit();
}

bool AppendToFile(const fs::path& path, std::string_view bytes) {
  // Without waiting: a pipe or device put there must not stall the program.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok && !bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ok = n > 0;
    if (ok) bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

bool IsReplacementName(std::string_view name, std::string_view of) {
  constexpr std::size_t kSuffix = 6;  // mkostemp's XXXXXX
  if (name.size() != of.size() + 1 + kSuffix || name.substr(0, of.size()) != of ||
      name[of.size()] != '.')
    return false;
  for (const char c : name.substr(of.size() + 1))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void RemoveReplacementLeftovers(const fs::path& folder,
                                std::initializer_list<std::string_view> names) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool ours = false;
    for (const std::string_view of : names) ours = ours || IsReplacementName(name, of);
    if (!ours) continue;
    // A plain file that no live writer holds: opened without following a link or waiting on a
    // pipe, and removed only when its lock can be taken.
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(it->path().c_str());
    ::close(fd);
  }
}

}  // namespace platform
