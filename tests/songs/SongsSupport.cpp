/*
 * Makes tagged audio files for the song tests, runs the vindaro-songs binary on a folder of them
 * and takes its answers apart. The SongsProcess constructor starts the child, learns its port and,
 * unless told otherwise, waits for the first scan. Get and Search then ask that port, and Entries,
 * Titles and ProblemOf read the feed text that comes back. The destructor stops the child and
 * fails the test unless it ended with 0, except after KillHard.
 */
#include "tests/songs/SongsSupport.h"
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "search/SearchAnswer.h"
#include "songs/http/Pages.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;

namespace songstest {

bool WriteTags(const fs::path& file, const Tags& tags) {
  TagLib::FileRef ref(file.c_str());
  if (ref.isNull() || ref.tag() == nullptr) return false;
  // TagLib reads a plain std::string as Latin-1 unless told otherwise, which would garble names
  // outside ASCII.
  const auto utf8 = [](const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); };
  ref.tag()->setTitle(utf8(tags.title));
  ref.tag()->setArtist(utf8(tags.artist));
  ref.tag()->setAlbum(utf8(tags.album));
  return ref.save();
}

void MakeSong(const fs::path& file, const Tags& tags, double frequency, double seconds) {
  fs::create_directories(file.parent_path());
  const bool wav = file.extension() == ".wav";
  // Other formats go through a temporary WAV beside the target: "cover.flac" is first written as
  // "cover.flac.wav", then converted by sox.
  const fs::path wavFile = wav ? file : fs::path(file.string() + ".wav");
  std::ofstream(wavFile, std::ios::binary) << testsupport::SineWav(frequency, seconds);
  if (!wav) {
    testsupport::Run({"sox", wavFile.string(), file.string()});
    // Left in the library, the temporary file would be scanned as a second song.
    fs::remove(wavFile);
  }
  // With all three names empty the file stays untagged, so tests can see a song listed by its file
  // name.
  if (!tags.title.empty() || !tags.artist.empty() || !tags.album.empty()) WriteTags(file, tags);
}

bool EmbedPicture(const fs::path& file, const std::string& picture, const std::string& mime,
                  int type) {
  // The size is passed because picture bytes may hold NULs, where a plain C string would end.
  const TagLib::ByteVector data(picture.data(), static_cast<unsigned int>(picture.size()));
  if (file.extension() == ".flac") {
    TagLib::FLAC::File flac(file.c_str());
    if (!flac.isValid()) return false;
    auto* cover = new TagLib::FLAC::Picture;
    cover->setMimeType(mime);
    cover->setType(static_cast<TagLib::FLAC::Picture::Type>(type));
    cover->setData(data);
    // The FLAC file takes ownership of the picture here, so it must not be deleted as well.
    flac.addPicture(cover);
    return flac.save();
  }
  return false;
}

std::string TinyPng() {
  static constexpr char kPng[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
      "\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c"
      "\x63\xf8\xcf\x00\x04\xff\xc1\x08\x48\x00\x00\x1d\xf1\x03\xfd\x79\x0e\x8b\xef\x00\x00"
      "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
  // The length leaves out the literal's closing NUL; it must be given, as the data has NULs of its
  // own.
  return std::string(kPng, sizeof kPng - 1);
}

std::string ReadFile(const fs::path& file) {
  return platform::ReadWholeFile(file).value_or("");
}

SongsProcess::SongsProcess(const fs::path& library, const std::vector<std::string>& args,
                           bool awaitScan) {
  // Port 0 lets the system pick a free port, so services running side by side don't collide.
  std::vector<std::string> argv = {VINDARO_SONGS_BINARY, "--library", library.string(), "--port",
                                   "0"};
  argv.insert(argv.end(), args.begin(), args.end());
  // No test reaches the video site: online search only with a yt-dlp the test names.
  if (std::find(args.begin(), args.end(), "--yt-dlp") == args.end()) argv.push_back("--offline");
  if (std::find(args.begin(), args.end(), "--cache") == args.end()) {
    // The folder belongs to this object and outlives the child, which the destructor ends before
    // members are destroyed.
    cache_.emplace("songs-cache");
    argv.insert(argv.end(), {"--cache", cache_->Path().string()});
  }
  // The service writes its port once it accepts connections.
  std::string number;
  process_ = testsupport::StartAnnounced(
      [&](int fd) {
        // The descriptor is known only once this is called, so the argument list is finished on a
        // copy.
        auto announced = argv;
        announced.insert(announced.end(), {"--ready-fd", std::to_string(fd)});
        return announced;
      },
      number, std::chrono::seconds(30));
  if (!number.empty()) port_ = std::stoi(number);
  if (port_ > 0 && awaitScan) {
    EXPECT_TRUE(AwaitFirstScan(port_));
  }
}

// Polls the home page until the scanning note is gone. The deadline is checked after a request, so
// there is at least one try, and a slow last answer can run past the 30 seconds.
bool AwaitFirstScan(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(std::chrono::seconds(20));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    const auto res = client.Get("/");
    if (res && res->status == 200 && res->body.find(songs::kScanningNote) == std::string::npos)
      return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SongsProcess::~SongsProcess() {
  // A clean end on SIGTERM: under the sanitizers this is where the service's leaks show.
  if (killed_) return;
  // An empty result also differs from 0, so a child that gave no exit code fails the test too.
  if (const auto code = Stop(); code != 0)
    ADD_FAILURE() << "vindaro-songs ended with " << (code ? std::to_string(*code) : "no end");
}

std::optional<int> SongsProcess::Stop() {
  if (process_.Pid() <= 0) return std::nullopt;
  process_.Signal(SIGTERM);
  return process_.Wait(std::chrono::seconds(20));
}

void SongsProcess::KillHard() {
  killed_ = true;
  process_.Kill();
}

httplib::Result SongsProcess::Get(const std::string& target,
                                  const httplib::Headers& headers) const {
  httplib::Client client("127.0.0.1", port_);
  // Targets go out as written: tests pass escapes such as %3C or %00 that must not be encoded
  // again.
  client.set_url_encode(false);
  client.set_read_timeout(std::chrono::seconds(20));
  return client.Get(target, headers);
}

// The caller gives `q` already form-encoded, as in "QUAYSIDE+-lights", and `extra` with its own
// leading "&". A failed request gives an empty string, which Entries reads as no songs.
std::string SongsProcess::Search(const std::string& q, const std::string& extra) const {
  const auto res = Get("/feeds/api/videos?max-results=50&format=5&q=" + q + extra);
  return res && res->status == 200 ? res->body : std::string();
}

namespace {
// "&amp;" comes last: "&amp;lt;" must end as the text "&lt;", and undoing it first would turn that
// into "<".
std::string Unescape(std::string s) {
  for (const auto& [from, to] : {std::pair{"&lt;", "<"},
                                 {"&gt;", ">"},
                                 {"&quot;", "\""},
                                 {"&#39;", "'"},
                                 {"&#13;", "\r"},
                                 {"&amp;", "&"}}) {
    // Searching on from at + 1 skips the character just put in, so "&amp;amp;" becomes "&amp;" and
    // not "&".
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::string_view(from).size(), to);
  }
  return s;
}

// The text between `open` and `close` in `text`, or empty.
std::string Between(std::string_view text, std::string_view open, std::string_view close) {
  const auto begin = text.find(open);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find(close, begin + open.size());
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(begin + open.size(), end - begin - open.size()));
}
}  // namespace

std::vector<Entry> Entries(const std::string& feed) {
  std::vector<Entry> out;
  for (auto at = feed.find("<entry>"); at != std::string::npos; at = feed.find("<entry>", at + 1)) {
    const auto end = feed.find("</entry>", at);
    const std::string_view body = std::string_view(feed).substr(at, end - at);
    // Length and picture as the widget reads them.
    const std::string entry(body);
    // The widget's readers get one entry at a time, with the end tag that `body` leaves out put
    // back. No length reads as 0 and no picture as an empty string.
    out.push_back({Between(body, "/watch?v=", "&amp;feature="),
                   Unescape(Between(body, "<title type='text'>", "</title>")),
                   Unescape(Between(body, "<name>", "</name>")),
                   FirstEntryLength(entry + "</entry>").value_or(0),
                   FirstEntryArt(entry + "</entry>").value_or("")});
  }
  return out;
}

std::optional<FeedProblem> ProblemOf(const std::string& feed) {
  constexpr std::string_view kOpen = "<vindaro:problem xmlns:vindaro='urn:vindaro:songs' cause='";
  const auto at = feed.find(kOpen);
  if (at == std::string::npos) return std::nullopt;
  // `rest` starts at the opening tag, so the first "'>" in it closes the cause and the message
  // follows.
  const std::string_view rest = std::string_view(feed).substr(at);
  return FeedProblem{Between(rest, "cause='", "'>"),
                     Unescape(Between(rest, "'>", "</vindaro:problem>"))};
}

std::vector<std::string> Titles(const std::string& feed) {
  std::vector<std::string> titles;
  for (const auto& e : Entries(feed)) titles.push_back(e.title);
  return titles;
}

}  // namespace songstest
