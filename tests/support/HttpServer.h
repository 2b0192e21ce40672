// A real HTTP server on 127.0.0.1 for tests, on a free port, serving in its own thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/support/Wav.h"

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

// At `pattern`, `seconds` of a 440 Hz tone as a WAV of untold length, sent no faster than it
// plays, as a stream is; cut short when the server stops.
inline void ServeToneInRealTime(HttpServer& server, const std::string& pattern, int seconds) {
  server.Routes().Get(pattern, [&server, seconds](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        "audio/wav", [&server, seconds](std::size_t offset, httplib::DataSink& sink) {
          if (server.Stopping() || offset > static_cast<std::size_t>(seconds) * 88200) return false;
          const double at = offset == 0 ? 0 : static_cast<double>(offset - 44) / 88200;
          std::string chunk = offset == 0 ? StreamingWavHeader() : "";
          chunk += SineSamples(440, at, 0.1);
          if (offset != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return sink.write(chunk.data(), chunk.size());
        });
  });
}

}  // namespace testsupport
