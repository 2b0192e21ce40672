// When relayed bytes make a whole song that the cache may keep for replays.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "songs/online/WholeSong.h"

namespace {

using songs::Wholeness;

// Each row is one request and the head of its answer. Status 200 alone does not make a whole: with
// the range "bytes=100-" or "bytes=0-99" the row expects false though the server ignored the
// range, while "bytes=0-" asks for everything and passes. A 206 passes when it runs from 0 to the
// last byte, as in "bytes 0-19999/20000", where 19999 + 1 equals both the total and the length of
// 20000.
TEST(WholeSongTest, TheAnswerHeadTellsWhetherTheWholeSongPasses) {
  constexpr auto kNone = std::nullopt;
  const struct {
    const char* what;
    long status;
    const char* range;
    // Empty when the answer does not tell its length: the plain 200 still passes then, but the 206
    // is refused though its Content-Range covers the song.
    std::optional<std::uint64_t> length;
    const char* contentRange;
    bool whole;
  } cases[] = {
      {"a plain request answered whole", 200, "", 20000, "", true},
      {"from the start, answered whole", 200, "bytes=0-", 20000, "", true},
      {"length untold", 200, "", kNone, "", true},
      {"a range from the middle the server ignored", 200, "bytes=100-", 20000, "", false},
      {"a range with an end the server ignored", 200, "bytes=0-99", 20000, "", false},
      {"206 from 0 to the end", 206, "bytes=0-", 20000, "bytes 0-19999/20000", true},
      {"206 of the first part only", 206, "bytes=0-", 100, "bytes 0-99/20000", false},
      {"206 from the middle", 206, "bytes=100-", 19900, "bytes 100-19999/20000", false},
      {"206 of an unknown total", 206, "bytes=0-", 20000, "bytes 0-19999/*", false},
      {"206 with no length", 206, "bytes=0-", kNone, "bytes 0-19999/20000", false},
      {"206 with no Content-Range", 206, "bytes=0-", 20000, "", false},
      {"a refusal", 403, "", 512, "", false},
      {"not found", 404, "", kNone, "", false},
      {"out of range", 416, "bytes=99999-", kNone, "bytes */20000", false},
  };
  for (const auto& c : cases) {
    const Wholeness w = songs::RelayedWholeness(c.status, c.range, c.length, c.contentRange);
    EXPECT_EQ(w.whole, c.whole) << c.what;
    // The length is compared for a whole answer alone; a refused row, such as the 206 of bytes
    // 0-99, leaves open what length comes back.
    if (w.whole) {
      EXPECT_EQ(w.length, c.length) << c.what;
    }
  }
}

// With a known length the count decides: 20000 of 20000 is kept even while the stream still flows,
// 19999 and 20001 are not. With the length untold the ending decides, and of the three only
// kMarked proves that the song is complete.
TEST(WholeSongTest, BytesAreKeptOnlyOnceTheWholeSongPassed) {
  using songs::Ending;
  const Wholeness known{true, 20000};
  const Wholeness untold{true, std::nullopt};
  // Its one row delivers all 100 bytes with an end mark, so nothing but the false flag can cause
  // the refusal.
  const Wholeness part{false, 100};
  const struct {
    const char* what;
    Wholeness wholeness;
    std::uint64_t delivered;
    Ending ending;
    bool keep;
  } cases[] = {
      {"the last byte of a known length", known, 20000, Ending::kFlowing, true},
      {"a known length met as the connection closed", known, 20000, Ending::kClosed, true},
      {"short of the length", known, 19999, Ending::kFlowing, false},
      {"ended short of the length", known, 10000, Ending::kClosed, false},
      {"ended short of the length with an end mark", known, 10000, Ending::kMarked, false},
      {"more than the length", known, 20001, Ending::kClosed, false},
      {"length untold, still flowing", untold, 10000, Ending::kFlowing, false},
      {"length untold, its last chunk came", untold, 10000, Ending::kMarked, true},
      // A connection closed half-way ends an answer of untold length just as its end would.
      {"length untold, the connection closed", untold, 10000, Ending::kClosed, false},
      {"a part, whatever came", part, 100, Ending::kMarked, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(songs::MayKeep(c.wholeness, c.delivered, c.ending), c.keep) << c.what;
}

// The declared type and the first bytes are weighed together. An audio or video type is believed
// unless the body is empty or reads as markup, application/octet-stream needs a head that is
// recognised, and the text, JSON and missing types are refused, two of them even over real WAV
// bytes.
TEST(WholeSongTest, OnlyAudioIsKept) {
  using namespace std::string_literals;
  // The s suffix keeps the zero bytes: read as a plain C string, this head would end after 6 of
  // its 16 bytes.
  const std::string wav = "RIFF\x24\x08\0\0WAVEfmt "s;
  // Split in two because a hex escape takes in the hex digits that follow it: joined, \x20 would
  // swallow the f of ftyp.
  const std::string m4a =
      "\0\0\0\x20"
      "ftypM4A \0\0\0\0"s;
  const std::string webm = "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81"s;
  const std::string mp3 = "\xFF\xFB\x90\x64\0\0\0\0\0\0\0\0"s;
  const std::string adts = "\xFF\xF1\x50\x80\x02\x1F\xFC\0\0\0\0\0"s;
  // Used under two types, accepted as audio/x-thing and refused as octet-stream, so the type alone
  // makes the difference.
  const std::string binary = "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B"s;
  const struct {
    const char* what;
    const char* type;
    std::string head;
    bool audio;
  } cases[] = {
      {"WAV as audio/wav", "audio/wav", wav, true},
      {"WebM as audio/webm with parameters", "Audio/WebM; codecs=\"opus\"", webm, true},
      {"M4A as video/mp4", "video/mp4", m4a, true},
      {"an unknown container as audio/*", "audio/x-thing", binary, true},
      {"M4A as octet-stream", "application/octet-stream", m4a, true},
      {"WebM as octet-stream", "application/octet-stream", webm, true},
      {"Ogg as octet-stream", "application/octet-stream", "OggS\0\2\0\0\0\0\0\0"s, true},
      {"FLAC as octet-stream", "application/octet-stream", "fLaC\0\0\0\x22\x10\0\x10\0"s, true},
      {"MP3 with tags as octet-stream", "application/octet-stream", "ID3\x04\0\0\0\0\x01\0"s, true},
      {"MP3 frames as octet-stream", "application/octet-stream", mp3, true},
      {"AAC frames as octet-stream", "application/octet-stream", adts, true},
      {"unknown bytes as octet-stream", "application/octet-stream", binary, false},
      {"RIFF that is no WAVE", "application/octet-stream", "RIFF\0\0\0\0AVI LIST"s, false},
      {"a short head as octet-stream", "application/octet-stream", "RIFF"s, false},
      {"an error page", "text/html; charset=utf-8", "<!DOCTYPE html><html>"s, false},
      {"an error page called audio", "audio/mp4", "<!DOCTYPE html><html>"s, false},
      {"a page with a mark and blanks", "audio/webm", "\xEF\xBB\xBF \r\n\t<html><body>"s, false},
      {"XML called video", "video/mp4", "<?xml version='1.0'?>"s, false},
      {"a page with no type", "", "<html><body>"s, false},
      {"audio bytes with no type", "", wav, false},
      {"audio bytes as text", "text/plain", wav, false},
      {"JSON", "application/json", "{\"error\": 1}"s, false},
      {"an empty body", "audio/wav", ""s, false},
  };
  for (const auto& c : cases) EXPECT_EQ(songs::LooksLikeAudio(c.type, c.head), c.audio) << c.what;
}

}  // namespace
