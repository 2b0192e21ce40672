// The songs of a library as searches read them: one immutable snapshot, laid out compactly
// (one block of text, artists, albums and folders stored once, each word stored once and
// songs holding word numbers), so that a song costs about a hundred bytes rather than a few
// kilobytes, and a search compares numbers rather than strings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace songs {

// One song as read from its file, before it joins an index.
struct SongInfo {
  std::string relative;  // path inside the library, '/'-separated, as on disk
  std::string title;     // valid UTF-8; empty when the tags have none
  std::string artist;    // valid UTF-8, may be empty
  std::string album;     // valid UTF-8, may be empty
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // nanoseconds since the epoch
  std::uint32_t seconds = 0;  // how long it plays, as its decoder tells; 0 when unknown
  bool hasArt = false;        // a picture is embedded in its tags
};

// 11 URL-safe characters derived from the path inside the library.
std::string SongId(std::string_view relative);

// The Content-Type of a song file by its name's extension; empty when it is no song.
std::string_view AudioMime(std::string_view fileName);

// Tags longer than this are cut (at a character's start): a title of megabytes is no title.
constexpr std::size_t kMostTagBytes = 1024;

class IndexBuilder;

class Index {
 public:
  using Words = std::span<const std::uint32_t>;  // word numbers, in order

  std::size_t Size() const { return songs_.size(); }

  // Song `i` (0 ≤ i < Size(), in path order).
  std::string_view Folder(std::size_t i) const { return Text(folders_[songs_[i].folder].text); }
  std::string_view FileName(std::size_t i) const;
  std::string Relative(std::size_t i) const;
  // The title tag, or the file name without its extension when there is none.
  std::string Title(std::size_t i) const;
  std::string_view Artist(std::size_t i) const { return Text(names_[songs_[i].artist].text); }
  std::string_view Album(std::size_t i) const { return Text(names_[songs_[i].album].text); }
  std::uint64_t FileSize(std::size_t i) const { return songs_[i].size; }
  std::int64_t Modified(std::size_t i) const { return songs_[i].modified; }
  // How long it plays in seconds (0: unknown), and whether its tags hold a picture.
  std::uint32_t Seconds(std::size_t i) const { return songs_[i].seconds & ~kArtBit; }
  bool HasArt(std::size_t i) const { return (songs_[i].seconds & kArtBit) != 0; }
  std::string Id(std::size_t i) const;

  // Folded words of each field (Text.h); a title taken from the file name has none, as it
  // counts as the path. The path's words are the folder's, then the file name's.
  Words TitleWords(std::size_t i) const;
  Words ArtistWords(std::size_t i) const { return WordsOf(names_[songs_[i].artist].words); }
  Words AlbumWords(std::size_t i) const { return WordsOf(names_[songs_[i].album].words); }
  Words FolderWords(std::size_t i) const { return WordsOf(folders_[songs_[i].folder].words); }
  Words FileWords(std::size_t i) const;

  // The words, sorted, so that the words beginning with some letters are neighbours.
  std::size_t WordCount() const { return vocabulary_.size(); }
  std::string_view Word(std::uint32_t w) const { return Text(vocabulary_[w]); }
  // The numbers [first, last) of the words that begin with `prefix`.
  std::pair<std::uint32_t, std::uint32_t> WordsBeginningWith(std::string_view prefix) const;
  std::optional<std::uint32_t> WordNumber(std::string_view word) const;

  // The song with this id, or nothing.
  std::optional<std::size_t> Find(std::string_view id) const;
  // The song at this path inside the library, or nothing.
  std::optional<std::size_t> FindPath(std::string_view relative) const;

  // Bytes this index holds.
  std::size_t MemoryBytes() const;

  // The index as bytes for a file, naming the library it describes, handed to `write` piece by
  // piece (false from it stops); false when a write failed. Read back, a file that is not
  // exactly such bytes (cut short, changed, from another version or library, or made to harm)
  // gives nothing; its sizes are checked before anything is allocated.
  bool Serialize(std::string_view library,
                 const std::function<bool(std::string_view)>& write) const;
  static std::shared_ptr<const Index> Deserialize(std::string_view bytes, std::string_view library);
  static constexpr std::size_t kMostSavedBytes = std::size_t{1} << 30;

 private:
  friend class IndexBuilder;

  struct Span {  // in text_ or wordNumbers_
    std::uint32_t at = 0;
    std::uint32_t length = 0;
  };
  struct Name {  // an artist, album or folder
    Span text, words;
  };
  struct Record {
    std::uint64_t size;
    std::int64_t modified;
    std::uint32_t folder, artist, album;  // in folders_, names_, names_
    std::uint32_t fileName, title;        // in text_
    std::uint32_t titleWords, fileWords;  // in wordNumbers_
    std::uint16_t fileNameLength, titleLength, titleWordCount, fileWordCount;
    std::uint32_t seconds;  // with kArtBit; also keeps the record free of padding
  };
  static constexpr std::uint32_t kArtBit = 0x80000000u;

  std::string_view Text(Span s) const { return {text_.data() + s.at, s.length}; }
  Words WordsOf(Span s) const { return {wordNumbers_.data() + s.at, s.length}; }
  // Fills ids_ and byId_ from the paths; equal ids (next to impossible) are salted.
  void MakeIds();
  bool Valid() const;

  std::string text_;
  std::vector<std::uint32_t> wordNumbers_;
  std::vector<Span> vocabulary_;  // sorted
  std::vector<Name> names_;       // [0] is the empty name
  std::vector<Name> folders_;     // [0] is the library itself
  std::vector<Record> songs_;     // sorted by path
  std::vector<std::uint64_t> ids_;
  std::vector<std::uint32_t> byId_;  // songs by id
};

// Makes an index from songs given in any order: new ones, whose words are folded here once
// per distinct artist, album and folder, and songs of another index, taken as they are.
class IndexBuilder {
 public:
  IndexBuilder();
  ~IndexBuilder();
  void Add(const SongInfo& song);
  void AddFrom(const Index& index, std::size_t i);
  // The index of the songs added so far; adding goes on.
  std::shared_ptr<const Index> Snapshot() const;
  // The same, and the builder starts anew.
  std::shared_ptr<const Index> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace songs
