/*
 * Turns songs into a compact, sorted, read-only index, looks songs and words up in it, and saves
 * and restores it. The builder stages songs under provisional word numbers, then Snapshot() sorts
 * words and paths, rewrites the numbers and lays all text out in one block that records point into
 * by offset. Lookups are binary searches, so they depend on the vocabulary, the songs and the id
 * list staying sorted. Deserialize() accepts saved bytes only after size, checksum and structure
 * checks. Both ways of making an index end in MakeIds(), which needs the songs in their final
 * order.
 */
#include "songs/library/Index.h"

#include <unicode/uvernum.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <unordered_set>

#include "rules/Text.h"
#include "songs/library/Text.h"

namespace songs {

namespace {

// A letter's position is its 6-bit value: 'A' is 0, 'a' 26, '0' 52, '-' 62 and '_' 63. EncodeId()
// and DecodeId() share it, and reordering it would change the ids that songs already have.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// 64-bit FNV-1a over the bytes of the path, with a final mix. The result depends on nothing but
// those bytes, so a path hashes alike in each run and the hashes need not be saved.
std::uint64_t PathHash(std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    // Plain char may be signed; without the cast a byte from 0x80 up would be sign-extended and
    // flip the upper bits too, giving other ids on other platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  // Spread neighbouring paths over the whole id (splitmix64's finish).
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ULL;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebULL;
  return h ^ (h >> 31);
}

// Writes the lowest 6 bits first. For h = 200 the first letter is 200 & 63 = 8, 'I', then 200 >> 6
// = 3, 'D', then nine times 'A' for the zeros that remain.
std::string EncodeId(std::uint64_t h) {
  std::string id(11, 'A');
  for (char& c : id) {  // 11 × 6 bits hold the 64
    c = kAlphabet[h & 63];
    h >>= 6;
  }
  return id;
}

// The inverse of EncodeId(). It walks from the last letter to the first, since the last holds the
// highest bits: "IDAAAAAAAAA" gives 3 × 64 + 8 = 200. Any other length or a foreign character
// gives nothing.
std::optional<std::uint64_t> DecodeId(std::string_view id) {
  if (id.size() != 11) return std::nullopt;
  std::uint64_t h = 0;
  for (std::size_t i = id.size(); i-- > 0;) {
    const char* at = std::strchr(kAlphabet, id[i]);
    // strchr also finds the terminating zero of the alphabet, so a zero byte in the id would
    // otherwise pass as value 64.
    if (id[i] == '\0' || at == nullptr) return std::nullopt;
    const auto value = static_cast<std::uint64_t>(at - kAlphabet);
    // Ten letters carry 60 bits, which leaves 4 for the last, 'A' to 'P'. A larger value would
    // lose its top bits in the shift, and several strings would then name one song.
    if (i == 10 && value >= 16) return std::nullopt;  // the last letter holds 4 bits
    h = (h << 6) | value;
  }
  return h;
}

// `text` cut to at most `most` bytes, at the start of a character.
std::string_view Cut(std::string_view text, std::size_t most) {
  if (text.size() <= most) return text;
  // text[end] exists because the text is longer than `most`. Bytes of the form 10xxxxxx continue a
  // character, so the cut moves back past them: "aé" is 61 C3 A9, and cut to 2 bytes it steps back
  // from A9 to C3 and leaves "a".
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Without a dot rfind gives npos and the whole name is kept. Only the last extension goes:
// "a.b.mp3" becomes "a.b".
std::string_view Stem(std::string_view fileName) {
  return fileName.substr(0, fileName.rfind('.'));
}

// Orders `folder` + '/' + `name` (or `name` alone in the library itself) against `relative`,
// byte by byte, without joining them.
int CompareRelative(std::string_view folder, std::string_view name, std::string_view relative) {
  // What of `relative` is still unmatched; each call of `part` consumes its piece from the front.
  // With folder "Rock" and name "x.mp3" against "Rock", the folder matches, then "/" meets an
  // empty rest and the result is 1, as the joined path is longer. The order must agree with the
  // string comparison Snapshot() sorts by, or FindPath() would miss songs.
  std::string_view rest = relative;
  const auto part = [&rest](std::string_view p) {
    const std::size_t n = std::min(p.size(), rest.size());
    if (const int c = p.substr(0, n).compare(rest.substr(0, n)); c != 0) return c;
    if (rest.size() < p.size()) return 1;
    rest.remove_prefix(n);
    return 0;
  };
  if (!folder.empty()) {
    if (const int c = part(folder)) return c;
    if (const int c = part("/")) return c;
  }
  if (const int c = part(name)) return c;
  return rest.empty() ? 0 : -1;
}

// Together with std::equal_to<>, is_transparent lets find() take a string_view without first
// building a std::string. The standard guarantees that both types hash alike for the same
// characters.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <typename T>
using TextMap = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

// What a saved index begins with.
struct Header {
  char magic[8];
  std::uint32_t format;
  std::uint32_t byteOrder;
  char folding[32];  // the folding's rules and ICU's version: words folded otherwise differ
  // The first two count bytes, the others items; Deserialize() multiplies those by the size of
  // their item.
  std::uint64_t libraryBytes, textBytes, wordNumbers, vocabulary, names, folders, songs;
};  // then the library's path, the index's parts, and the CRC-32 of all before it (8 bytes)
// Padding bytes would have no defined value, yet they would be written and enter the checksum.
static_assert(std::has_unique_object_representations_v<Header>);
constexpr char kMagic[8] = {'V', 'N', 'D', 'S', 'O', 'N', 'G', 'S'};
constexpr std::uint32_t kFormat = 2;  // 2: songs know their length and art
// Numbers are saved as they lie in memory. A machine of the opposite byte order reads this one as
// 0x04030201 and rejects the file.
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr const char* kFolding = "fold 1, ICU " U_ICU_VERSION;

// The whole array is compared with memcmp and saved, so the bytes after the text must be zero.
// Copying at most 31 characters keeps the last byte as terminator.
void Folding(char (&out)[32]) {
  std::memset(out, 0, sizeof out);
  std::strncpy(out, kFolding, sizeof out - 1);
}

// `start` is the checksum of what came before, so Serialize() can go piece by piece and reach the
// same value as one call over all the bytes. Nothing at all gives 0.
std::uint64_t Crc(std::string_view bytes, std::uint64_t start = 0) {
  auto crc = static_cast<uLong>(start);
  while (!bytes.empty()) {  // zlib counts in uInt
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
    bytes.remove_prefix(n);
  }
  return crc;
}

// A view of the items' own memory, valid until the vector changes or goes. For a vector this
// overload is the more specialised one, so the one below does not take the vector object itself
// for the data.
template <typename T>
std::string_view Bytes(const std::vector<T>& items) {
  static_assert(std::has_unique_object_representations_v<T>);
  return {reinterpret_cast<const char*>(items.data()), items.size() * sizeof(T)};
}

template <typename T>
std::string_view Bytes(const T& item) {
  static_assert(std::has_unique_object_representations_v<T>);
  return {reinterpret_cast<const char*>(&item), sizeof item};
}

// Reads `count` items of T from the front of `bytes`; the count was checked against the size.
template <typename T>
void Take(std::string_view& bytes, std::uint64_t count, std::vector<T>& into) {
  // Copied rather than read in place, since the saved bytes need not be aligned for T. Afterwards
  // `bytes` begins at the next part, so the calls must follow the order of writing.
  into.resize(count);
  if (count == 0) return;  // an empty vector's data() may be null, which memcpy must not see
  std::memcpy(into.data(), bytes.data(), count * sizeof(T));
  bytes.remove_prefix(count * sizeof(T));
}

}  // namespace

// Knows only the path, so it differs from Index::Id() for a song whose id MakeIds() had to salt.
std::string SongId(std::string_view relative) {
  return EncodeId(PathHash(relative));
}

std::string_view AudioMime(std::string_view fileName) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes = {{
      {"mp3", "audio/mpeg"},
      {"ogg", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"flac", "audio/flac"},
      {"wav", "audio/wav"},
      {"m4a", "audio/mp4"},
  }};
  const auto dot = fileName.rfind('.');
  // A name without a dot has no extension, and in ".mp3" the dot begins the name rather than an
  // extension; neither counts as a song.
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view ext = fileName.substr(dot + 1);
  for (const auto& [e, mime] : kTypes)
    if (rules::EqualsNoCase(ext, e)) return mime;
  return {};
}

// The view points into text_ and lasts no longer than the index.
std::string_view Index::FileName(std::size_t i) const {
  return {text_.data() + songs_[i].fileName, songs_[i].fileNameLength};
}

std::string Index::Relative(std::size_t i) const {
  const std::string_view folder = Folder(i);
  std::string relative;
  relative.reserve(folder.size() + 1 + songs_[i].fileNameLength);
  if (!folder.empty()) (relative += folder) += '/';
  relative += FileName(i);
  return relative;
}

// File names are kept as they are on disk and may hold bytes that are not UTF-8, so the fallback
// goes through ValidUtf8(), while a title tag is already valid.
std::string Index::Title(std::size_t i) const {
  const Record& r = songs_[i];
  if (r.titleLength > 0) return std::string(text_.data() + r.title, r.titleLength);
  return ValidUtf8(Stem(FileName(i)));
}

std::string Index::Id(std::size_t i) const {
  return EncodeId(ids_[i]);
}

Index::Words Index::TitleWords(std::size_t i) const {
  return {wordNumbers_.data() + songs_[i].titleWords, songs_[i].titleWordCount};
}

Index::Words Index::FileWords(std::size_t i) const {
  return {wordNumbers_.data() + songs_[i].fileWords, songs_[i].fileWordCount};
}

// In a sorted vocabulary the words with a common prefix are neighbours, and the first word not
// less than the prefix begins them. With art, rock, rocket, sun, "rock" gives [1, 3). "z" gives
// the empty range [4, 4), and an empty prefix gives all words.
std::pair<std::uint32_t, std::uint32_t> Index::WordsBeginningWith(std::string_view prefix) const {
  const auto first = std::lower_bound(vocabulary_.begin(), vocabulary_.end(), prefix,
                                      [&](Span w, std::string_view p) { return Text(w) < p; });
  const auto last = std::partition_point(first, vocabulary_.end(),
                                         [&](Span w) { return Text(w).starts_with(prefix); });
  return {static_cast<std::uint32_t>(first - vocabulary_.begin()),
          static_cast<std::uint32_t>(last - vocabulary_.begin())};
}

std::optional<std::uint32_t> Index::WordNumber(std::string_view word) const {
  const auto [first, last] = WordsBeginningWith(word);
  // A word sorts before all longer words that begin with it, so only the first of the range can be
  // equal. "rocke" finds a range beginning with "rocket", which differs, and yields nothing.
  if (first < last && Word(first) == word) return first;
  return std::nullopt;
}

// Searches byId_, which holds song numbers ordered by their ids. It compares with ids_ and does
// not hash again, so salted ids are found as well.
std::optional<std::size_t> Index::Find(std::string_view id) const {
  const auto h = DecodeId(id);
  if (!h) return std::nullopt;
  const auto at = std::lower_bound(byId_.begin(), byId_.end(), *h,
                                   [&](std::uint32_t s, std::uint64_t v) { return ids_[s] < v; });
  if (at == byId_.end() || ids_[*at] != *h) return std::nullopt;
  return *at;
}

// A binary search over the songs, which lie in path order. The half-open range [low, high) still
// to be searched shrinks at each step, and no path is joined into a new string.
std::optional<std::size_t> Index::FindPath(std::string_view relative) const {
  std::size_t low = 0, high = songs_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    const int c = CompareRelative(Folder(mid), FileName(mid), relative);
    if (c == 0) return mid;
    if (c < 0)
      low = mid + 1;
    else
      high = mid;
  }
  return std::nullopt;
}

// Counts capacities rather than sizes, since room reserved but unused is held too.
std::size_t Index::MemoryBytes() const {
  return sizeof(Index) + text_.capacity() + wordNumbers_.capacity() * sizeof(std::uint32_t) +
         vocabulary_.capacity() * sizeof(Span) +
         (names_.capacity() + folders_.capacity()) * sizeof(Name) +
         songs_.capacity() * sizeof(Record) + ids_.capacity() * sizeof(std::uint64_t) +
         byId_.capacity() * sizeof(std::uint32_t);
}

// Needs songs_ in path order and the text and folders in place, as it rebuilds each path. The
// outcome depends only on the paths, so ids are not saved but made again after loading.
void Index::MakeIds() {
  ids_.resize(songs_.size());
  std::string relative;
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    relative = Relative(i);
    ids_[i] = PathHash(relative);
  }
  byId_.resize(songs_.size());
  std::iota(byId_.begin(), byId_.end(), 0u);
  const auto byHash = [&](std::uint32_t a, std::uint32_t b) {
    // Breaking ties by song number makes the order the same each time. Equal ids end up side by
    // side, which is what adjacent_find below relies on.
    return ids_[a] != ids_[b] ? ids_[a] < ids_[b] : a < b;
  };
  std::sort(byId_.begin(), byId_.end(), byHash);
  const auto same = [&](std::uint32_t a, std::uint32_t b) { return ids_[a] == ids_[b]; };
  if (std::adjacent_find(byId_.begin(), byId_.end(), same) == byId_.end()) return;
  // Two paths with one id: the later path (in path order) takes a salted id.
  std::unordered_set<std::uint64_t> taken;
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    // The first song with an id keeps it. A later one hashes its path with a newline and 1, 2 and
    // so on appended until the id is free, so "a.mp3" would next try the hash of "a.mp3\n1". A
    // song whose own id was taken by an earlier salted one is salted in turn.
    for (int salt = 1; !taken.insert(ids_[i]).second; ++salt)
      ids_[i] = PathHash(Relative(i) + '\n' + std::to_string(salt));
  }
  // The ids have changed, so the order made above no longer holds.
  std::sort(byId_.begin(), byId_.end(), byHash);
}

// The order of the parts is the file format: Deserialize() takes them in the same sequence, and a
// change here needs a change there and a new kFormat.
bool Index::Serialize(std::string_view library,
                      const std::function<bool(std::string_view)>& write) const {
  Header h{};
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.byteOrder = kByteOrder;
  Folding(h.folding);
  h.libraryBytes = library.size();
  h.textBytes = text_.size();
  h.wordNumbers = wordNumbers_.size();
  h.vocabulary = vocabulary_.size();
  h.names = names_.size();
  h.folders = folders_.size();
  h.songs = songs_.size();
  // Written as they lie in memory, the checksum of all that last: no copy of the index is made.
  std::uint64_t crc = Crc({});
  const auto put = [&](std::string_view bytes) {
    crc = Crc(bytes, crc);
    return write(bytes);
  };
  // && stops at the first failed write. It also sees to it that the checksum is read only after
  // all parts have gone through `put`; it is then passed straight to `write`, so that it does not
  // count itself.
  return put(Bytes(h)) && put(library) && put(text_) && put(Bytes(wordNumbers_)) &&
         put(Bytes(vocabulary_)) && put(Bytes(names_)) && put(Bytes(folders_)) &&
         put(Bytes(songs_)) && write(Bytes(crc));
}

// The checks build on one another: total size, header, counts, checksum, library, and only then
// the copying. Any failure gives a null pointer.
std::shared_ptr<const Index> Index::Deserialize(std::string_view bytes, std::string_view library) {
  Header h{};
  std::uint64_t crc = 0;
  // Room for the header and the checksum must be there before either is copied, and the
  // subtraction for `left` further down relies on it too.
  if (bytes.size() < sizeof h + sizeof crc || bytes.size() > kMostSavedBytes) return nullptr;
  std::memcpy(&h, bytes.data(), sizeof h);
  std::memcpy(&crc, bytes.data() + bytes.size() - sizeof crc, sizeof crc);
  char folding[32];
  Folding(folding);
  if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.format != kFormat ||
      h.byteOrder != kByteOrder || std::memcmp(h.folding, folding, sizeof folding) != 0)
    return nullptr;
  // Every count is checked against the bytes there are before it is used, so no count, however
  // large, makes anything be allocated.
  std::uint64_t left = bytes.size() - sizeof h - sizeof crc;
  const auto fits = [&left](std::uint64_t count, std::uint64_t each) {
    // Dividing avoids a product that could overflow. With 80 bytes left and items of 56 bytes, 80
    // / 56 is 1, so a count of 2 is refused and a count of 1 leaves 24. In the end nothing may be
    // left over.
    if (count > left / each) return false;
    left -= count * each;
    return true;
  };
  if (!fits(h.libraryBytes, 1) || !fits(h.textBytes, 1) ||
      !fits(h.wordNumbers, sizeof(std::uint32_t)) || !fits(h.vocabulary, sizeof(Span)) ||
      !fits(h.names, sizeof(Name)) || !fits(h.folders, sizeof(Name)) ||
      !fits(h.songs, sizeof(Record)) || left != 0)
    return nullptr;
  if (Crc(bytes.substr(0, bytes.size() - sizeof crc)) != crc) return nullptr;
  std::string_view rest = bytes.substr(sizeof h);
  if (rest.substr(0, h.libraryBytes) != library) return nullptr;
  rest.remove_prefix(h.libraryBytes);
  if (h.textBytes > UINT32_MAX || h.wordNumbers > UINT32_MAX || h.songs > UINT32_MAX)
    return nullptr;

  auto index = std::make_shared<Index>();
  index->text_.assign(rest.substr(0, h.textBytes));
  rest.remove_prefix(h.textBytes);
  Take(rest, h.wordNumbers, index->wordNumbers_);
  Take(rest, h.vocabulary, index->vocabulary_);
  Take(rest, h.names, index->names_);
  Take(rest, h.folders, index->folders_);
  Take(rest, h.songs, index->songs_);
  // A matching checksum says the bytes are as they were written, not that the offsets in them make
  // sense. This must come before MakeIds(), which follows those offsets to read the paths.
  if (!index->Valid()) return nullptr;
  index->MakeIds();
  return index;
}

// Whether everything points where it may: inside the text and word lists, at names and words
// that exist; paths that stay inside the library and name song files; words and songs in order.
bool Index::Valid() const {
  // Taking `at` from the size only once it is known to be no larger keeps the subtraction from
  // wrapping, and a sum at + length is not needed. An empty span at the very end is allowed.
  const auto textOk = [&](std::uint64_t at, std::uint64_t length) {
    return at <= text_.size() && length <= text_.size() - at;
  };
  const auto wordsOk = [&](std::uint64_t at, std::uint64_t count) {
    if (at > wordNumbers_.size() || count > wordNumbers_.size() - at) return false;
    for (std::uint64_t k = at; k < at + count; ++k)
      if (wordNumbers_[k] >= vocabulary_.size()) return false;
    return true;
  };
  for (std::size_t w = 0; w < vocabulary_.size(); ++w) {
    if (!textOk(vocabulary_[w].at, vocabulary_[w].length) || vocabulary_[w].length == 0)
      return false;
    // Strictly ascending, which also rules out duplicates; WordsBeginningWith() and WordNumber()
    // search on that assumption.
    if (w > 0 && !(Text(vocabulary_[w - 1]) < Text(vocabulary_[w]))) return false;
  }
  const auto nameOk = [&](const Name& n) {
    return textOk(n.text.at, n.text.length) && wordsOk(n.words.at, n.words.length);
  };
  // Number 0 stands for "no artist or album" in one table and for the library itself in the other,
  // so both tables must have it, with empty text.
  if (names_.empty() || folders_.empty() || names_[0].text.length != 0 ||
      folders_[0].text.length != 0)
    return false;
  for (const Name& n : names_)
    if (!nameOk(n)) return false;
  for (std::size_t f = 0; f < folders_.size(); ++f) {
    if (!nameOk(folders_[f])) return false;
    if (f == 0) continue;
    const std::string_view path = Text(folders_[f].text);
    // Runs while at <= size, so that a slash at the end leaves one last, empty part: "Rock/" has
    // size 5, the second part begins at 5, is empty and fails. "Rock/Live" gives "Rock" and
    // "Live", then at is 10 and the loop ends. A leading dot is refused, which covers "." and
    // "..".
    for (std::size_t at = 0; at <= path.size();) {
      const std::size_t end = std::min(path.find('/', at), path.size());
      const std::string_view part = path.substr(at, end - at);
      if (part.empty() || part.front() == '.' || part.find('\0') != std::string_view::npos)
        return false;
      at = end + 1;
    }
  }
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    const Record& r = songs_[i];
    // The numbers and offsets have to be checked first, because FileName(), Folder() and
    // Relative() below use them as they are.
    if (r.folder >= folders_.size() || r.artist >= names_.size() || r.album >= names_.size() ||
        !textOk(r.fileName, r.fileNameLength) || !textOk(r.title, r.titleLength) ||
        !wordsOk(r.titleWords, r.titleWordCount) || !wordsOk(r.fileWords, r.fileWordCount))
      return false;
    const std::string_view name = FileName(i);
    // The length 2 is given because the set holds a zero byte, at which a plain C string would
    // end.
    if (name.empty() || name.front() == '.' ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos ||
        AudioMime(name).empty())
      return false;
    // Equal paths fail as well as misplaced ones, so a path names one song and FindPath() has a
    // single answer.
    if (i > 0 && CompareRelative(Folder(i - 1), FileName(i - 1), Relative(i)) >= 0) return false;
  }
  return true;
}

// The builder gathers songs with provisional word numbers; Finish() sorts the words and the
// songs and lays the index out.
struct IndexBuilder::State {
  struct Named {
    std::string text;
    std::vector<std::uint32_t> words;  // provisional numbers
  };
  // The folder, artist and album numbers are already final, since Snapshot() writes those tables
  // in the order they have here. Only word numbers are provisional.
  struct Staged {
    std::uint32_t folder, artist, album;
    std::string fileName, title;
    std::uint32_t titleWords, titleWordCount, fileWords, fileWordCount;  // in stagedWords
    std::uint64_t size;
    std::int64_t modified;
    std::uint32_t seconds;  // with Index::kArtBit
  };

  TextMap<std::uint32_t> wordNumbers;
  std::vector<const std::string*> words;  // by provisional number; the map's keys stay put
  TextMap<std::uint32_t> nameNumbers, folderNumbers;
  std::vector<Named> names, folders;
  std::vector<std::uint32_t> stagedWords;
  std::vector<Staged> songs;

  // Puts the empty name at number 0 of both tables, where an empty tag or a song directly in the
  // library finds it through Intern().
  State() {
    names.push_back({});
    nameNumbers.emplace("", 0);
    folders.push_back({});
    folderNumbers.emplace("", 0);
  }

  // Numbers words in the order they are first seen, so the next number is the size of `words`. The
  // pointer kept is to the map's own key, which stays where it is when an unordered_map rehashes.
  std::uint32_t Word(std::string_view w) {
    auto it = wordNumbers.find(w);
    if (it == wordNumbers.end()) {
      it = wordNumbers.emplace(std::string(w), static_cast<std::uint32_t>(words.size())).first;
      words.push_back(&it->first);
    }
    return it->second;
  }

  // A name's number; `words` gives its words when it is new.
  template <typename Words>
  std::uint32_t Intern(TextMap<std::uint32_t>& numbers, std::vector<Named>& table,
                       std::string_view text, const Words& words) {
    // `words` is called only for a new text, so the folding for an artist with many songs is done
    // once.
    if (const auto it = numbers.find(text); it != numbers.end()) return it->second;
    const auto n = static_cast<std::uint32_t>(table.size());
    numbers.emplace(std::string(text), n);
    Named named{std::string(text), {}};
    for (const auto& w : words()) named.words.push_back(Word(w));
    table.push_back(std::move(named));
    return n;
  }

  // Appends the words to the shared list and returns where they begin and how many they are: with
  // 5 words staged before, a title of two gives {5, 2}.
  template <typename Range>
  std::pair<std::uint32_t, std::uint32_t> Stage(const Range& words) {
    const auto at = static_cast<std::uint32_t>(stagedWords.size());
    for (const auto& w : words) stagedWords.push_back(Word(w));
    return {at, static_cast<std::uint32_t>(stagedWords.size() - at)};
  }
};

IndexBuilder::IndexBuilder() : state_(std::make_unique<State>()) {}
IndexBuilder::~IndexBuilder() = default;

void IndexBuilder::Add(const SongInfo& song) {
  State& s = *state_;
  // Splits at the last slash: "Rock/Live/a.mp3" becomes folder "Rock/Live" and file name "a.mp3".
  // Without a slash the folder is empty. The views point into `song` and are copied before the
  // call ends.
  const std::size_t slash = song.relative.rfind('/');
  const std::string_view relative = song.relative;
  const std::string_view folder =
      slash == std::string::npos ? std::string_view() : relative.substr(0, slash);
  const std::string_view fileName =
      slash == std::string::npos ? relative : relative.substr(slash + 1);
  // Returns a function rather than the words, so that Intern() can leave the folding undone for a
  // name it knows.
  const auto fold = [](std::string_view text) { return [text] { return FoldWords(text); }; };
  const std::string_view artist = Cut(song.artist, kMostTagBytes);
  const std::string_view album = Cut(song.album, kMostTagBytes);
  const std::string_view title = Cut(song.title, kMostTagBytes);
  State::Staged staged{};
  staged.folder = s.Intern(s.folderNumbers, s.folders, folder, fold(folder));
  staged.artist = s.Intern(s.nameNumbers, s.names, artist, fold(artist));
  staged.album = s.Intern(s.nameNumbers, s.names, album, fold(album));
  staged.fileName = fileName;
  staged.title = title;
  std::tie(staged.titleWords, staged.titleWordCount) = s.Stage(FoldWords(title));
  std::tie(staged.fileWords, staged.fileWordCount) = s.Stage(FoldWords(Stem(fileName)));
  staged.size = song.size;
  staged.modified = song.modified;
  // The top bit marks art, so the length is capped at 0x7FFFFFFF and cannot spill into it. 200
  // seconds with a picture are stored as 0x800000C8.
  staged.seconds =
      std::min<std::uint32_t>(song.seconds, ~Index::kArtBit) | (song.hasArt ? Index::kArtBit : 0);
  s.songs.push_back(std::move(staged));
}

void IndexBuilder::AddFrom(const Index& index, std::size_t i) {
  State& s = *state_;
  const Index::Record& r = index.songs_[i];
  // Word numbers mean something only within their own index. They are turned back into text here
  // and numbered anew by Word(), without folding the words again.
  const auto texts = [&index](Index::Words words) {
    return [&index, words] {
      std::vector<std::string_view> out;
      for (const auto w : words) out.push_back(index.Word(w));
      return out;
    };
  };
  State::Staged staged{};
  staged.folder =
      s.Intern(s.folderNumbers, s.folders, index.Folder(i), texts(index.FolderWords(i)));
  staged.artist = s.Intern(s.nameNumbers, s.names, index.Artist(i), texts(index.ArtistWords(i)));
  staged.album = s.Intern(s.nameNumbers, s.names, index.Album(i), texts(index.AlbumWords(i)));
  staged.fileName = index.FileName(i);
  // Reads the tag itself and not Title(), which would put the file name in place of a missing
  // title and make it look like a tag from then on.
  staged.title = std::string_view(index.text_.data() + r.title, r.titleLength);
  std::tie(staged.titleWords, staged.titleWordCount) = s.Stage(texts(index.TitleWords(i))());
  std::tie(staged.fileWords, staged.fileWordCount) = s.Stage(texts(index.FileWords(i))());
  staged.size = r.size;
  staged.modified = r.modified;
  // Taken with its art bit, as the other index packed it the same way.
  staged.seconds = r.seconds;
  s.songs.push_back(std::move(staged));
}

// The returned index has its own copy of all text, so the state can be replaced; words and names
// of the old songs do not carry over.
std::shared_ptr<const Index> IndexBuilder::Finish() {
  auto index = Snapshot();
  state_ = std::make_unique<State>();
  return index;
}

// Only reads the state, so songs can be added afterwards and another snapshot taken. Each call
// sorts and lays out everything anew.
std::shared_ptr<const Index> IndexBuilder::Snapshot() const {
  const State& s = *state_;
  auto index = std::make_shared<Index>();
  Index& x = *index;

  // Words in order, each once.
  std::vector<std::uint32_t> order(s.words.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return *s.words[a] < *s.words[b]; });
  // Maps provisional numbers to sorted ones. If sun, art, rock were seen in that order, `order` is
  // {1, 2, 0} and `final` is {2, 0, 1}: sun, first seen, is the last word of the vocabulary.
  std::vector<std::uint32_t> final(s.words.size());
  x.vocabulary_.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    final[order[k]] = static_cast<std::uint32_t>(k);
    const std::string& w = *s.words[order[k]];
    x.vocabulary_.push_back(
        {static_cast<std::uint32_t>(x.text_.size()), static_cast<std::uint32_t>(w.size())});
    x.text_ += w;
  }
  const auto text = [&x](std::string_view t) {
    const Index::Span span{static_cast<std::uint32_t>(x.text_.size()),
                           static_cast<std::uint32_t>(t.size())};
    x.text_ += t;
    return span;
  };
  // Appends the words under their sorted numbers, so it can run only once `final` is complete.
  const auto words = [&](const std::uint32_t* w, std::size_t count) {
    const Index::Span span{static_cast<std::uint32_t>(x.wordNumbers_.size()),
                           static_cast<std::uint32_t>(count)};
    for (std::size_t k = 0; k < count; ++k) x.wordNumbers_.push_back(final[w[k]]);
    return span;
  };
  // Both tables keep their order, which is why the folder, artist and album numbers of staged
  // songs can be copied into the records unchanged.
  for (auto* table : {&s.names, &s.folders}) {
    auto& out = table == &s.names ? x.names_ : x.folders_;
    out.reserve(table->size());
    for (const auto& n : *table)
      out.push_back({text(n.text), words(n.words.data(), n.words.size())});
  }

  // Songs in path order; of two with one path, the one added last.
  std::vector<std::string> relative(s.songs.size());
  for (std::size_t k = 0; k < s.songs.size(); ++k) {
    const std::string& folder = s.folders[s.songs[k].folder].text;
    relative[k] = folder.empty() ? s.songs[k].fileName : folder + '/' + s.songs[k].fileName;
  }
  std::vector<std::uint32_t> songOrder(s.songs.size());
  std::iota(songOrder.begin(), songOrder.end(), 0u);
  std::sort(songOrder.begin(), songOrder.end(), [&](std::uint32_t a, std::uint32_t b) {
    // Of equal paths the one added later comes first, so the loop below keeps it and skips the
    // rest: with one path added as songs 0 and 3, song 3 stays.
    return relative[a] != relative[b] ? relative[a] < relative[b] : a > b;
  });
  x.songs_.reserve(songOrder.size());
  for (std::size_t k = 0; k < songOrder.size(); ++k) {
    if (k > 0 && relative[songOrder[k]] == relative[songOrder[k - 1]]) continue;
    const State::Staged& st = s.songs[songOrder[k]];
    if (x.text_.size() + st.fileName.size() + st.title.size() > UINT32_MAX ||
        x.wordNumbers_.size() + st.titleWordCount + st.fileWordCount > UINT32_MAX)
      break;  // no library comes near this
    Index::Record r{};
    r.size = st.size;
    r.modified = st.modified;
    r.seconds = st.seconds;
    r.folder = st.folder;
    r.artist = st.artist;
    r.album = st.album;
    const auto name = text(st.fileName);
    r.fileName = name.at;
    r.fileNameLength = static_cast<std::uint16_t>(std::min<std::size_t>(name.length, UINT16_MAX));
    const auto title = text(st.title);
    r.title = title.at;
    // Fits in 16 bits: Add() cuts titles to kMostTagBytes, and a title taken from another index
    // had a 16-bit length there.
    r.titleLength = static_cast<std::uint16_t>(title.length);
    // Limited before copying, so the count stored in the record matches the words written.
    const auto titleWords = words(s.stagedWords.data() + st.titleWords,
                                  std::min<std::size_t>(st.titleWordCount, UINT16_MAX));
    r.titleWords = titleWords.at;
    r.titleWordCount = static_cast<std::uint16_t>(titleWords.length);
    const auto fileWords = words(s.stagedWords.data() + st.fileWords,
                                 std::min<std::size_t>(st.fileWordCount, UINT16_MAX));
    r.fileWords = fileWords.at;
    r.fileWordCount = static_cast<std::uint16_t>(fileWords.length);
    x.songs_.push_back(r);
  }
  // These three grew by appending or were reserved for duplicates too, and the index does not
  // change once returned, so spare room would be of no use.
  x.text_.shrink_to_fit();
  x.wordNumbers_.shrink_to_fit();
  x.songs_.shrink_to_fit();
  x.MakeIds();
  return index;
}

}  // namespace songs
