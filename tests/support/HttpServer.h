// A real HTTP server on 127.0.0.1 for tests, on a free port, serving in its own thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

class HttpServer {
 public:
  HttpServer() = default;
  ~HttpServer() { Stop(); }

  httplib::Server& Routes() { return server_; }

  // Starts serving the routes set so far; false when no port could be had.
  bool Start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  void Stop() {
    stopping_ = true;
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  // Handlers that hold a request open watch this to let go when the test ends.
  bool Stopping() const { return stopping_; }

  int Port() const { return port_; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace testsupport
