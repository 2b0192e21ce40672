// The song service over HTTP on 127.0.0.1: search answers as Atom feeds, the songs' sound
// with byte ranges, and a small page per song.
#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "songs/Catalogue.h"

namespace songs {

class SongService {
 public:
  static constexpr int kDefaultPort = 47800;
  static constexpr std::size_t kDefaultResults = 25;
  static constexpr std::size_t kMostResults = 50;

  // Scans `library`; throws std::filesystem::filesystem_error when it is no readable folder.
  explicit SongService(
      const std::filesystem::path& library,
      std::chrono::steady_clock::duration rescanInterval = std::chrono::seconds(2));

  // Binds 127.0.0.1:`port` (0: any free port); the port bound, or -1.
  int Bind(int port);
  // Serves until Stop(); false when it could not.
  bool Listen();
  void Stop() { server_.stop(); }
  bool Running() const { return server_.is_running(); }

  const Catalogue& Songs() const { return catalogue_; }

 private:
  void Search(const httplib::Request& req, httplib::Response& res);
  void Sound(const httplib::Request& req, httplib::Response& res);
  void Page(const httplib::Request& req, httplib::Response& res);

  Catalogue catalogue_;
  std::chrono::steady_clock::duration rescanInterval_;
  httplib::Server server_;
  std::string origin_;  // "http://127.0.0.1:PORT", as the links in answers begin
};

}  // namespace songs
