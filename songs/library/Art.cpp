/*
 * Embedded pictures are gathered from whichever tag types the opened format can carry into one
 * list of candidates, which is then ordered and tested until one passes. The format is told by the
 * class of the TagLib file, and the picture's kind by its bytes alone, so a MIME type declared in
 * a tag plays no part.
 */
#include "songs/library/Art.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <vector>

#include "songs/library/SongStream.h"

namespace songs {

namespace {

constexpr int kFrontCover = 3;  // the picture type of ID3v2, FLAC and Vorbis alike

struct Candidate {
  TagLib::ByteVector data;
  bool front = false;
};

void FromId3v2(TagLib::ID3v2::Tag* tag, std::vector<Candidate>& out) {
  if (tag == nullptr) return;
  for (auto* frame : tag->frameListMap()["APIC"])
    if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
      out.push_back({picture->picture(), picture->type() == kFrontCover});
}

void FromPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures,
                  std::vector<Candidate>& out) {
  for (const auto* picture : pictures)
    out.push_back({picture->data(), picture->type() == kFrontCover});
}

}  // namespace

std::string_view ImageMime(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (b.size() >= 8 && b.substr(0, 8) == "\x89PNG\r\n\x1A\n") return "image/png";
  if (b.size() >= 6 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
    return "image/gif";
  // Bytes 4 to 7 hold the RIFF length and are skipped. The size test must come first, as substr(8,
  // 4) throws on fewer than 8 bytes.
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  return {};
}

std::optional<Art> ArtOf(TagLib::File& file) {
  std::vector<Candidate> found;
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file)) {
    // With false, TagLib returns null rather than making an empty tag, which FromId3v2 accepts.
    FromId3v2(mpeg->ID3v2Tag(false), found);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
    FromPictures(flac->pictureList(), found);
    FromId3v2(flac->ID3v2Tag(false), found);
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(&file)) {
    if (vorbis->tag() != nullptr) FromPictures(vorbis->tag()->pictureList(), found);
  } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(&file)) {
    if (opus->tag() != nullptr) FromPictures(opus->tag()->pictureList(), found);
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
    if (wav->hasID3v2Tag()) FromId3v2(wav->ID3v2Tag(), found);
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
    if (mp4->tag() != nullptr && mp4->tag()->contains("covr"))
      for (const auto& cover : mp4->tag()->item("covr").toCoverArtList())
        found.push_back({cover.data(), found.empty()});
  }
  // Stable, so pictures of equal rank keep their tag order: back, front A, front B becomes front
  // A, front B, back.
  std::stable_partition(found.begin(), found.end(), [](const Candidate& c) { return c.front; });
  for (const Candidate& c : found) {
    // Tested before the bytes are copied; a front cover too large or of unknown kind gives way to
    // the next candidate.
    if (c.data.size() > kMostArtBytes) continue;
    std::string bytes(c.data.data(), c.data.size());
    const std::string_view mime = ImageMime(bytes);
    // The view points at a literal, not into the moved bytes, so it is still valid here.
    if (!mime.empty()) return Art{std::move(bytes), std::string(mime)};
  }
  return std::nullopt;
}

std::optional<Art> ReadArt(int fd, long size, const std::string& name) {
  SongStream stream(fd, name, size);  // owns the descriptor
  // FileRef does not own the stream, which must be declared first to outlive it; false skips
  // reading the audio properties.
  TagLib::FileRef ref(&stream, false);
  if (ref.isNull()) return std::nullopt;
  return ArtOf(*ref.file());
}

}  // namespace songs
