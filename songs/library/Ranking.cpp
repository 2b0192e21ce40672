#include "songs/library/Ranking.h"

#include <unicode/coll.h>
#include <unicode/stringpiece.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "songs/library/Text.h"

namespace songs {

namespace {

// Field weights step by more than a word's other bonuses add up to, so the field decides first.
constexpr int kFieldStep = 100;
constexpr int kWholeWord = 40;
constexpr int kEarliest = 10;  // a match at the first word; one less for each word after
constexpr int kPhraseInTitle = 60;
constexpr int kWholeTitle = 60;

// A query word as word numbers of the index: the words it begins, and itself when it is one.
struct Term {
  std::uint32_t first, last;
  std::optional<std::uint32_t> whole;
};

// The best a term scores in one field's words, those from `position` on counted from there.
int BestInField(Index::Words words, const Term& term, int weight, std::size_t position = 0) {
  int best = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::uint32_t w = words[i];
    if (w < term.first || w >= term.last) continue;
    const int place = std::max(0, kEarliest - static_cast<int>(position + i));
    best = std::max(best, weight * kFieldStep + (w == term.whole ? kWholeWord : 0) + place);
  }
  return best;
}

bool Holds(Index::Words words, std::uint32_t w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

}  // namespace

Query ParseQuery(std::string_view text) {
  Query query;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    const std::string_view piece = text.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    const bool exclude = piece.size() > 1 && piece.front() == '-';
    auto words = FoldWords(exclude ? piece.substr(1) : piece);
    auto& into = exclude ? query.excluded : query.words;
    into.insert(into.end(), std::make_move_iterator(words.begin()),
                std::make_move_iterator(words.end()));
  }
  return query;
}

std::vector<std::size_t> Rank(const Index& index, const Query& query, std::size_t limit) {
  if (query.words.empty()) return {};
  // The words are looked up once; songs are then scored by comparing numbers.
  std::vector<Term> terms;
  std::vector<std::uint32_t> phrase;  // the query's words, when each is a word of the index
  for (const std::string& word : query.words) {
    const auto [first, last] = index.WordsBeginningWith(word);
    if (first == last) return {};  // a word no song has
    const auto whole = index.WordNumber(word);
    terms.push_back({first, last, whole});
    if (whole) phrase.push_back(*whole);
  }
  if (phrase.size() != terms.size()) phrase.clear();
  std::vector<std::uint32_t> excluded;
  for (const std::string& word : query.excluded)
    if (const auto w = index.WordNumber(word)) excluded.push_back(*w);

  std::vector<std::pair<int, std::size_t>> hits;  // score, place in path order
  for (std::size_t s = 0; s < index.Size(); ++s) {
    const Index::Words title = index.TitleWords(s), artist = index.ArtistWords(s),
                       album = index.AlbumWords(s), folder = index.FolderWords(s),
                       file = index.FileWords(s);
    int total = 0;
    for (const Term& term : terms) {
      const int best = std::max({BestInField(title, term, 4), BestInField(artist, term, 3),
                                 BestInField(album, term, 2), BestInField(folder, term, 1),
                                 BestInField(file, term, 1, folder.size())});
      if (best == 0) {  // every word must match
        total = 0;
        break;
      }
      total += best;
    }
    if (total == 0) continue;
    if (std::any_of(excluded.begin(), excluded.end(), [&](std::uint32_t w) {
          return Holds(title, w) || Holds(artist, w) || Holds(album, w) || Holds(folder, w) ||
                 Holds(file, w);
        }))
      continue;
    if (!phrase.empty()) {
      if (std::search(title.begin(), title.end(), phrase.begin(), phrase.end()) != title.end())
        total += kPhraseInTitle;
      if (std::equal(title.begin(), title.end(), phrase.begin(), phrase.end()))
        total += kWholeTitle;
    }
    hits.emplace_back(total, s);
  }
  const auto better = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  const std::size_t n = std::min(limit, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(),
                    better);
  std::vector<std::size_t> best;
  best.reserve(n);
  for (std::size_t i = 0; i < n; ++i) best.push_back(hits[i].second);
  return best;
}

std::vector<std::size_t> FirstByTitle(const Index& index, std::size_t limit) {
  if (limit == 0) return {};
  // A collator of its own per call: making one from ICU's cached data is cheap, and none is
  // then shared between threads.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(
      icu::Collator::createInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) collator.reset();
  if (collator != nullptr) {
    status = U_ZERO_ERROR;
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }
  struct Listed {
    std::string title;
    std::size_t song;
  };
  const auto before = [&](const Listed& a, const Listed& b) {
    UErrorCode error = U_ZERO_ERROR;
    const int order = collator == nullptr ? a.title.compare(b.title)
                                          : collator->compareUTF8(icu::StringPiece(a.title),
                                                                  icu::StringPiece(b.title), error);
    return order != 0 ? order < 0 : a.song < b.song;
  };
  // A heap whose top is the last of the songs kept so far.
  std::vector<Listed> kept;
  kept.reserve(std::min(limit, index.Size()));
  for (std::size_t s = 0; s < index.Size(); ++s) {
    Listed song{index.Title(s), s};
    if (kept.size() < limit) {
      kept.push_back(std::move(song));
      std::push_heap(kept.begin(), kept.end(), before);
    } else if (before(song, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), before);
      kept.back() = std::move(song);
      std::push_heap(kept.begin(), kept.end(), before);
    }
  }
  std::sort_heap(kept.begin(), kept.end(), before);
  std::vector<std::size_t> first;
  first.reserve(kept.size());
  for (const Listed& l : kept) first.push_back(l.song);
  return first;
}

}  // namespace songs
