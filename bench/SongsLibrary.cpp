// Writes a library of tiny tagged WAV files for the song service's benchmarks: COUNT songs,
// ten to an album folder and a hundred to an artist folder, tagged with TagLib.
// Usage: songs_make_library DIR COUNT
#include <taglib/tag.h>
#include <taglib/wavfile.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

// 10 ms of 8 kHz 16-bit mono silence.
std::string SilentWav() {
  // Gives the lowest `bytes` bytes of v, low byte first, as RIFF wants: le(8000, 4) is 40 1F 00 00
  // in hex.
  const auto le = [](std::uint32_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  // 8000 samples a second * 0.01 s * 2 bytes a sample = 160 bytes.
  const std::uint32_t data = 160;
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36, plus 160 of samples. The byte rate is 8000 * 2 = 16000.
  return "RIFF" + le(36 + data, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) +
         le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) + std::string(data, '\0');
}

}  // namespace

int main(int argc, char** argv) {
  int count = 0;
  // A COUNT that does not start with a number, or does not fit an int, sets ec and ends in the
  // usage text.
  if (argc != 3 ||
      std::from_chars(argv[2], argv[2] + std::char_traits<char>::length(argv[2]), count).ec !=
          std::errc()) {
    std::cerr << "usage: songs_make_library DIR COUNT\n";
    return 2;
  }
  static constexpr std::array<const char*, 24> kWords = {
      "blue",  "harbour", "morning", "tram",   "lantern", "parade", "copper", "kettle",
      "snow",  "field",   "river",   "garden", "silver",  "night",  "quiet",  "road",
      "paper", "moon",    "amber",   "train",  "window",  "rain",   "golden", "hour"};
  const std::filesystem::path library = argv[1];
  const std::string wav = SilentWav();
  for (int i = 0; i < count; ++i) {
    // Song 1234 becomes Artist 12/Album 3/1234.wav, titled "river tram 1234": 1234 % 24 is 10 and
    // 51 % 24 is 3. The number keeps titles apart once the 576 word pairs repeat.
    const std::string artist = "Artist " + std::to_string(i / 100);
    const std::string album = "Album " + std::to_string(i / 10 % 10);
    const std::string title =
        std::string(kWords[i % 24]) + " " + kWords[(i / 24) % 24] + " " + std::to_string(i);
    const auto folder = library / artist / album;
    // Ten songs in a row share a folder, so only the first of them has to make it, together with
    // any missing parents.
    if (i % 10 == 0) std::filesystem::create_directories(folder);
    const auto file = folder / (std::to_string(i) + ".wav");
    // The unnamed stream closes at the end of this statement, so the whole file is written before
    // TagLib opens it.
    std::ofstream(file, std::ios::binary) << wav;
    TagLib::RIFF::WAV::File song(file.c_str());
    song.tag()->setTitle(title);
    song.tag()->setArtist(artist);
    song.tag()->setAlbum(album);
    if (!song.save()) {
      std::cerr << "songs_make_library: cannot tag " << file << "\n";
      return 1;
    }
  }
  return 0;
}
