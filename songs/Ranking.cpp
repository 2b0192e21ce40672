/*
 * Scores songs against a typed query and returns the best ones. The text is first split into
 * folded words to find and words to exclude; each song then gets a sum of per-word scores plus
 * title bonuses, where zero means no match. Ranking drops the zeros and sorts the rest, with ties
 * in the index's path order.
 */
#include "songs/Ranking.h"

#include <algorithm>
#include <array>

#include "songs/Text.h"

namespace songs {

namespace {

// Field weights step by more than a word's other bonuses add up to, so the field decides first.
constexpr int kFieldStep = 100;
constexpr int kWholeWord = 40;
constexpr int kEarliest = 10;  // a match at the first word; one less for each word after
constexpr int kPhraseInTitle = 60;
constexpr int kWholeTitle = 60;

// A term matches the start of a word, so "moo" finds "moon". In the title (weight 4), "moon" as
// second word gives 400 + 40 + 9 = 449 for "moon" and 409 for "moo". The position bonus stops at 0
// from the eleventh word on.
int BestInField(const std::vector<std::string>& words, const std::string& term, int weight) {
  int best = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!w.starts_with(term)) continue;
    const int position = std::max(0, kEarliest - static_cast<int>(i));
    best =
        std::max(best, weight * kFieldStep + (w.size() == term.size() ? kWholeWord : 0) + position);
  }
  return best;
}

// Compares whole words, unlike BestInField: excluding "live" keeps a song with "lively".
bool Holds(const std::vector<std::string>& words, const std::string& term) {
  return std::find(words.begin(), words.end(), term) != words.end();
}

// The words must stand side by side, in order and complete.
bool HoldsPhrase(const std::vector<std::string>& words, const std::vector<std::string>& phrase) {
  return std::search(words.begin(), words.end(), phrase.begin(), phrase.end()) != words.end();
}

}  // namespace

Query ParseQuery(std::string_view text) {
  Query query;
  std::size_t at = 0;
  while (at < text.size()) {
    // The last piece has no blank after it, so npos is cut to the text's size; `at` then passes
    // the end and stops the loop.
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
    const std::string_view piece = text.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    // A lone "-" excludes nothing, and a hyphen inside a piece is left to the folding.
    const bool exclude = piece.size() > 1 && piece.front() == '-';
    auto words = FoldWords(exclude ? piece.substr(1) : piece);
    auto& into = exclude ? query.excluded : query.words;
    into.insert(into.end(), std::make_move_iterator(words.begin()),
                std::make_move_iterator(words.end()));
  }
  return query;
}

int Score(const Song& song, const Query& query) {
  // A query of exclusions alone matches no song.
  if (query.words.empty()) return 0;
  const std::array<const std::vector<std::string>*, 4> fields = {
      &song.titleWords, &song.artistWords, &song.albumWords, &song.pathWords};
  for (const std::string& term : query.excluded)
    for (const auto* field : fields)
      if (Holds(*field, term)) return 0;

  int total = 0;
  for (const std::string& term : query.words) {
    // The best field counts, not the sum of fields, so a word repeated in artist and path earns
    // nothing extra.
    int best = 0;
    for (std::size_t f = 0; f < fields.size(); ++f)
      best = std::max(best, BestInField(*fields[f], term, static_cast<int>(fields.size() - f)));
    // A match scores at least 100, so zero can only mean that no field has the word.
    if (best == 0) return 0;  // every word must match
    total += best;
  }
  if (HoldsPhrase(song.titleWords, query.words)) total += kPhraseInTitle;
  // An equal title also holds the phrase, so it earns both bonuses, 120 together.
  if (song.titleWords == query.words) total += kWholeTitle;
  return total;
}

std::vector<const Song*> Rank(const Index& index, const Query& query, std::size_t limit) {
  std::vector<std::pair<int, std::size_t>> hits;  // score, place in path order
  for (std::size_t i = 0; i < index.songs.size(); ++i)
    if (const int score = Score(index.songs[i], query); score > 0) hits.emplace_back(score, i);
  // Comparing places settles equal scores, which partial_sort alone would leave in no fixed order.
  const auto better = [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  const std::size_t n = std::min(limit, hits.size());
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(n), hits.end(),
                    better);
  // The pointers lead into `index.songs`, so the caller must keep the index alive while using
  // them.
  std::vector<const Song*> best;
  best.reserve(n);
  for (std::size_t i = 0; i < n; ++i) best.push_back(&index.songs[hits[i].second]);
  return best;
}

}  // namespace songs
