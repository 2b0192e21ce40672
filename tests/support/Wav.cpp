/*
 * Builds the bytes of mono 16-bit WAV sine tones by hand, and parses WAV files back into float
 * samples that can be measured. On the writing side, SineWav puts a header with the true length
 * before its samples, while a streaming caller takes the header and the sample blocks apart and
 * joins them itself. On the reading side, ReadWav walks the chunks and fills a Sound, whose
 * measurements then work on its samples and rate.
 */
#include "tests/support/Wav.h"

#include "platform/Files.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {
void Put16(std::string& s, std::uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
std::string Header(int rate, std::uint32_t dataBytes) {
  std::string h = "RIFF";
  // The size counts what follows its own field: 36 more header bytes plus the data, so 1000 data
  // bytes give 1036. The unknown length passes through as it is, since adding 36 would wrap it
  // round to 35.
  Put32(h, dataBytes == 0xFFFFFFFF ? 0xFFFFFFFF : 36 + dataBytes);
  h += "WAVEfmt ";
  Put32(h, 16);
  Put16(h, 1);  // integer PCM
  Put16(h, 1);  // mono
  Put32(h, static_cast<std::uint32_t>(rate));
  Put32(h, static_cast<std::uint32_t>(rate * 2));
  Put16(h, 2);
  Put16(h, 16);
  h += "data";
  Put32(h, dataBytes);
  return h;
}
std::uint32_t Get32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  // Widening through unsigned char keeps bytes from 0x80 up from turning negative where char is
  // signed.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}
std::uint16_t Get16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                    (static_cast<unsigned char>(s[at + 1]) << 8));
}
}  // namespace

std::string SineSamples(double frequency, double fromSecond, double seconds, int rate,
                        double amplitude) {
  std::string out;
  const auto first = static_cast<long>(std::lround(fromSecond * rate));
  const auto count = static_cast<long>(std::lround(seconds * rate));
  for (long i = first; i < first + count; ++i) {
    // The phase comes from the absolute sample number, so blocks made for successive stretches of
    // time join without a jump.
    const double v = amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate);
    Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
  }
  return out;
}

std::string SineWav(double frequency, double seconds, int rate, double amplitude) {
  const std::string samples = SineSamples(frequency, 0, seconds, rate, amplitude);
  return Header(rate, static_cast<std::uint32_t>(samples.size())) + samples;
}

std::string StreamingWavHeader(int rate) {
  return Header(rate, 0xFFFFFFFF);
}

double Sound::Rms() const {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

double Sound::ZeroCrossingFrequency() const {
  if (samples.size() < 2 || rate == 0) return 0;
  long crossings = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    crossings += (samples[i - 1] < 0) != (samples[i] < 0);
  // A cycle changes sign twice, so 880 crossings in one second mean 440 Hz.
  return crossings / 2.0 / Seconds();
}

Sound ReadWav(const std::string& path) {
  Sound sound;
  const std::string s = platform::ReadWholeFile(path).value_or("");
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return sound;
  int format = 0, bits = 0;
  for (std::size_t at = 12; at + 8 <= s.size();) {
    const std::string id = s.substr(at, 4);
    const std::uint32_t size = Get32(s, at + 4);
    const std::size_t body = at + 8;
    if (id == "fmt " && body + 16 <= s.size()) {
      format = Get16(s, body);
      sound.channels = Get16(s, body + 2);
      sound.rate = static_cast<int>(Get32(s, body + 4));
      bits = Get16(s, body + 14);
      if (format == 0xFFFE && size >= 40) format = Get16(s, body + 24);  // extensible
    } else if (id == "data") {
      if (sound.channels <= 0) return sound;
      const std::size_t frame = static_cast<std::size_t>(bits / 8 * sound.channels);
      // A frame holds one sample per channel, 4 bytes for 16-bit stereo; reading only its start
      // keeps the first channel. A cut-off last frame is dropped.
      for (std::size_t p = body; frame > 0 && p + frame <= s.size(); p += frame) {
        if (format == 1 && bits == 16) {
          sound.samples.push_back(static_cast<std::int16_t>(Get16(s, p)) / 32768.0f);
        } else if (format == 3 && bits == 32) {
          float f = 0;
          const std::uint32_t raw = Get32(s, p);
          std::memcpy(&f, &raw, 4);
          sound.samples.push_back(f);
        } else {
          return sound;
        }
      }
      sound.ok = true;
      return sound;
    }
    // Chunks are padded to an even length: one of 5 bytes with its body at 20 puts the next at 26.
    at = body + size + (size & 1);
  }
  return sound;
}

}  // namespace testsupport
