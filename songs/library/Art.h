// Cover art: the picture embedded in a song's tags, and the one test every picture the service
// hands out passes (its bytes open as an image of a known kind, whatever a tag or a server says).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace TagLib {
class File;
}

namespace songs {

// Bigger than any cover worth showing; a tag or a server offering more is not believed.
constexpr std::size_t kMostArtBytes = 8 * 1024 * 1024;

// "image/jpeg", "image/png", "image/gif" or "image/webp" by the bytes' own signature; empty for
// anything else (markup, a truncated file, nothing).
std::string_view ImageMime(std::string_view bytes);

struct Art {
  std::string bytes;
  std::string mime;  // ImageMime of the bytes
};

// The front cover embedded in the file's tags (ID3v2, FLAC and Vorbis pictures, MP4 covr), else
// its first picture; nothing when none is an image of a known kind within kMostArtBytes.
std::optional<Art> ArtOf(TagLib::File& file);

// The picture of the song file open at `fd` (closed here), of `size` bytes, whose `name`
// tells TagLib its format.
std::optional<Art> ReadArt(int fd, long size, const std::string& name);

}  // namespace songs
