// A song file as TagLib reads it, shared by the scan (tags, length) and the art page.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/tiostream.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

namespace songs {

// A song file as TagLib reads it: from a descriptor opened here, known by its name so that
// TagLib picks the format by the extension. Reads go through a window of the file kept in
// memory, and seeks never leave it: TagLib seeks, tells and reads a few bytes at a time, and
// each of those would otherwise be a system call (some 50 per file).
class SongStream : public TagLib::IOStream {
 public:
  SongStream(int fd, std::string name, long size) : fd_(fd), name_(std::move(name)), size_(size) {}
  ~SongStream() override { ::close(fd_); }
  SongStream(const SongStream&) = delete;
  SongStream& operator=(const SongStream&) = delete;

  TagLib::FileName name() const override { return name_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override {
    const long n = std::min<long>(static_cast<long>(std::min<unsigned long>(length, LONG_MAX)),
                                  size_ - std::min(position_, size_));
    if (n <= 0) return {};
    if (position_ < windowAt_ || position_ + n > windowAt_ + static_cast<long>(window_.size()))
      Fill(n);
    const long from = position_ - windowAt_;
    if (from < 0 || from + n > static_cast<long>(window_.size())) return {};  // a read failed
    position_ += n;
    return {window_.data() + from, static_cast<unsigned int>(n)};
  }
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p) override {
    const long base = p == Beginning ? 0 : p == Current ? position_ : size_;
    long to = 0;  // offsets come from the file itself: any value, calmly
    position_ = __builtin_add_overflow(base, offset, &to) ? LONG_MAX : std::max(0L, to);
  }
  long tell() const override { return position_; }
  long length() override { return size_; }
  void truncate(long) override {}

 private:
  // Tags sit at a file's start or end: one window usually holds all TagLib reads of either.
  static constexpr long kWindow = 64 * 1024;

  // Reads the window that holds [position_, position_ + n): from position_ on, or the file's
  // last kWindow bytes when that reaches the end.
  void Fill(long n) {
    const long at = n >= kWindow ? position_ : std::max(0L, std::min(position_, size_ - kWindow));
    const long want = std::min(std::max(n, kWindow), size_ - at);
    window_.resize(static_cast<std::size_t>(want));
    long got = 0;
    while (got < want) {
      const ssize_t r =
          ::pread(fd_, window_.data() + got, static_cast<std::size_t>(want - got), at + got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += r;
    }
    window_.resize(static_cast<std::size_t>(got));  // a file that shrank reads short
    windowAt_ = at;
  }

  int fd_;
  std::string name_;
  long size_;
  long position_ = 0;
  long windowAt_ = 0;
  std::vector<char> window_;
};

// Opens a regular file only: the file may have been replaced by a pipe since the walk, and
// opening a pipe by name would wait for a writer (O_NONBLOCK, which pread on a regular file
// ignores). -1 when it is no regular file.
inline int OpenSong(const std::filesystem::path& file, bool follow, struct stat& st) {
  const int fd = ::open(file.c_str(),
                        O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace songs
