// Enter in the search field until the player has been handed the song, against a local
// server; beside it a plain libcurl fetch of the same search URL.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/OffscreenProgram.h"
#include "platform/Runtime.h"
#include "search/mdlDownload.h"

namespace fs = std::filesystem;

namespace {

// One entry whose link carries the video id b1. The &amp; is the XML escape, so the parsed link
// reads watch?v=b1&feature=youtube_gdata, and its host videos.test is the VideoSiteDomain that
// web.cfg sets below.
const std::string kFeed =
    "<?xml version='1.0' encoding='UTF-8'?>\n<feed "
    "xmlns='http://www.w3.org/2005/Atom'><entry><link "
    "href='http://videos.test/watch?v=b1&amp;feature=youtube_gdata'/></entry></feed>\r\n";

struct World {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::unique_ptr<OffscreenProgram> program;

  // The order matters: binding first fixes the port, which Origin() needs when web.cfg is written,
  // and the wait for is_running() keeps the program from asking a server that does not listen yet.
  World() {
    server.Get("/feeds/api/videos", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kFeed, "application/atom+xml");
    });
    server.Get(R"(/v/.*)",
               [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ::setenv("VINDARO_AUDIO_OUTPUT", "null", 1);
    // The lambda runs inside the OffscreenProgram constructor, before Program is made, so web.cfg
    // is in place by the time the program starts.
    program = std::make_unique<OffscreenProgram>("search_bench", [this](const fs::path& root) {
      std::ofstream(root / "Vindaro" / "web.cfg")
          << "SearchApiOrigin=" << Origin() << "\r\nVideoSiteOrigin=" << Origin()
          << "\r\nVideoSiteDomain=videos.test\r\n";
    });
  }
  ~World() {
    // The program goes first, while its server still answers. stop() then makes
    // listen_after_bind() return, without which join() would wait forever.
    program.reset();
    server.stop();
    thread.join();
  }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port); }
};

World& TheWorld() {
  // Built on the first call, which each benchmark makes before its timed loop, so starting the
  // server and the program is not measured.
  static World world;
  return world;
}

void EnterToLoadMovie(benchmark::State& state) {
  World& w = TheWorld();
  w.program->Main().txtFind.SetText("blue monday");
  for (auto _ : state) {
    // Key 13 is Enter. It is set anew in each round because KeyPress takes it by reference and a
    // handler may change it.
    platform::Integer key = 13;
    platform::Raise(w.program->Main().txtFind.KeyPress, key);
    if (w.program->Main().PlayState != 0) state.SkipWithError("the song was not found");
    // Puts back a non-zero state, so that the 0 checked in the next round must come from that
    // round's own search.
    w.program->Main().PlayState = 1;
  }
}
BENCHMARK(EnterToLoadMovie)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// The fetch alone, through the program's DownloadFile into the data folder.
void DownloadFileOnly(benchmark::State& state) {
  World& w = TheWorld();
  const std::string url =
      w.Origin() + "/feeds/api/videos?max-results=1&format=5&q=blue monday+-vevo";
  const fs::path file = w.program->Root() / "Vindaro" / "gdata.xml.dat";
  for (auto _ : state) {
    if (!mdlDownload::DownloadFile(url, file, platform::True)) state.SkipWithError("fetch failed");
  }
  // The program and its data folder are shared by the benchmarks, so the fetched file is not left
  // behind.
  fs::remove(file);
}
BENCHMARK(DownloadFileOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// libcurl takes any count other than the full size * n as a write error and fails the transfer;
// without a callback it would write the body to standard output.
std::size_t Discard(char*, std::size_t size, std::size_t n, void*) {
  return size * n;
}

void PlainCurlFetch(benchmark::State& state) {
  const std::string url =
      TheWorld().Origin() + "/feeds/api/videos?max-results=1&format=5&q=blue+monday+-vevo";
  for (auto _ : state) {
    // A new handle each round starts with no open connection, so every measured fetch includes
    // connecting.
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("fetch failed");
    curl_easy_cleanup(curl);
  }
}
BENCHMARK(PlainCurlFetch)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace

BENCHMARK_MAIN();
