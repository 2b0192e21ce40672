// A stream host that takes connections and never says a word: what a stalled video-site
// server looks like to the relay.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace songstest {

class SilentHost {
 public:
  SilentHost() {
    listening_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    if (listening_ >= 0 && ::bind(listening_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::listen(listening_, 64) == 0 &&
        ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentHost() { Close(); }
  SilentHost(const SilentHost&) = delete;
  SilentHost& operator=(const SilentHost&) = delete;

  bool Ok() const { return port_ > 0; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/audio"; }

  // Takes the next connection within `most` and keeps it open, unanswered; false when none
  // came.
  bool Accept(std::chrono::milliseconds most) {
    pollfd fd{listening_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(most.count())) != 1) return false;
    const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return false;
    held_.push_back(connection);
    return true;
  }

  // Hangs up on everyone, and takes no one else.
  void Close() {
    for (const int fd : held_) ::close(fd);
    held_.clear();
    if (listening_ >= 0) ::close(listening_);
    listening_ = -1;
  }

 private:
  int listening_ = -1;
  int port_ = -1;
  std::vector<int> held_;
};

}  // namespace songstest
