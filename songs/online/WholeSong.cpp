/*
 * Judges whether a relayed stream may be stored as a complete song. RelayedWholeness reads the
 * answer's head, and MayKeep later weighs that result against the bytes delivered and the ending.
 * LooksLikeAudio separately tests the content type and first bytes. No state is held here, so the
 * caller carries the Wholeness between calls.
 */
#include "songs/online/WholeSong.h"

#include <string>

#include "rules/Text.h"

namespace songs {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// An HTML or XML page, after an optional byte-order mark and white space.
bool OpensAsMarkup(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  while (!head.empty() && IsSpace(head.front())) head.remove_prefix(1);
  return head.starts_with('<');
}

bool HasAt(std::string_view head, std::size_t at, std::string_view bytes) {
  // The size is tested first, since substr throws on a start past the end.
  return head.size() >= at + bytes.size() && head.substr(at, bytes.size()) == bytes;
}

// The containers the video site's audio comes in, and the plain files a stream may be.
bool OpensAsAudioContainer(std::string_view head) {
  if (HasAt(head, 0, "RIFF") && HasAt(head, 8, "WAVE")) return true;
  if (HasAt(head, 0, "OggS") || HasAt(head, 0, "fLaC") || HasAt(head, 0, "ID3")) return true;
  if (HasAt(head, 4, "ftyp")) return true;              // MP4, M4A
  if (HasAt(head, 0, "\x1A\x45\xDF\xA3")) return true;  // EBML: WebM, Matroska
  // The casts keep 0xFF from comparing as a negative char; the mask wants the top three bits set,
  // so FF FB passes.
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
         (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0;  // MPEG or ADTS frame sync
}

}  // namespace

Wholeness RelayedWholeness(long status, std::string_view range,
                           std::optional<std::uint64_t> bodyLength, std::string_view contentRange) {
  if (status == 200 && (range.empty() || range == "bytes=0-")) return {true, bodyLength};
  if (status == 206 && contentRange.starts_with("bytes 0-") && bodyLength) {
    // With a body of 500 bytes, "bytes 0-499/500" passes, but "bytes 0-499/1000" fails, as does a
    // total of "*".
    const auto slash = contentRange.find('/');
    if (slash != std::string_view::npos &&
        contentRange.substr(slash + 1) == std::to_string(*bodyLength))
      return {true, bodyLength};
  }
  return {};
}

bool MayKeep(const Wholeness& wholeness, std::uint64_t delivered, Ending ending) {
  if (!wholeness.whole) return false;
  // A known length must match to the byte, whatever the ending; without one, only kMarked will do.
  return wholeness.length ? delivered == *wholeness.length : ending == Ending::kMarked;
}

bool LooksLikeAudio(std::string_view contentType, std::string_view head) {
  // Markup is refused before the type is read, so an error page labelled audio/mpeg still fails.
  if (head.empty() || OpensAsMarkup(head)) return false;
  const std::string_view type = rules::Trim(contentType.substr(0, contentType.find(';')), " \t");
  if (rules::StartsWithNoCase(type, "audio/") || rules::StartsWithNoCase(type, "video/"))
    return true;
  return rules::EqualsNoCase(type, "application/octet-stream") && OpensAsAudioContainer(head);
}

}  // namespace songs
