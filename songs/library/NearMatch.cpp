/*
 * Mends a search by swapping each unmatched word for a close word of the index. NearQuery leaves
 * alone a word that begins some index word; for the others it runs Distance over the index's
 * words, narrowing the limit as nearer ones turn up. One word that can't be mended gives up the
 * whole query, and excluded words are copied as they are.
 */
#include "songs/library/NearMatch.h"

#include <algorithm>
#include <string>
#include <vector>

namespace songs {

namespace {

// The letters of valid UTF-8 (folded words are), one code point each.
std::u32string Letters(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload bits: 0x1F for n = 2, 0x0F for 3, 0x07 for 4.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// Optimal string alignment distance, given up once every way costs more than `most`.
std::size_t Distance(const std::u32string& a, const std::u32string& b, std::size_t most) {
  const std::size_t m = a.size(), n = b.size();
  if ((m > n ? m - n : n - m) > most) return most + 1;
  // Rows i - 2, i - 1 and i of the table; a swap of neighbours reaches two rows back.
  std::vector<std::size_t> before(n + 1), row(n + 1), current(n + 1);
  for (std::size_t j = 0; j <= n; ++j) row[j] = j;
  for (std::size_t i = 1; i <= m; ++i) {
    current[0] = i;
    std::size_t least = current[0];
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      std::size_t d = std::min({row[j] + 1, current[j - 1] + 1, row[j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d = std::min(d, before[j - 2] + 1);
      current[j] = d;
      least = std::min(least, d);
    }
    // Safe despite swaps: the row before holds at least `most`, so a swap from it also costs more.
    if (least > most) return most + 1;
    std::swap(before, row);
    std::swap(row, current);
  }
  return std::min(row[n], most + 1);
}

}  // namespace

std::size_t AllowedEdits(std::size_t letters) {
  if (letters < 5) return 0;
  return letters < 9 ? 1 : 2;
}

std::size_t EditDistance(std::string_view a, std::string_view b, std::size_t most) {
  return Distance(Letters(a), Letters(b), most);
}

std::optional<Query> NearQuery(const Index& index, const Query& query) {
  Query near = query;
  bool mended = false;
  for (std::string& word : near.words) {
    const auto [first, last] = index.WordsBeginningWith(word);
    if (first != last) continue;
    const std::u32string letters = Letters(word);
    const std::size_t allowed = AllowedEdits(letters.size());
    if (allowed == 0) return std::nullopt;
    std::size_t best = allowed + 1;
    std::optional<std::uint32_t> nearest;
    for (std::uint32_t w = 0; w < index.WordCount() && best > 1; ++w) {
      // Capped at best - 1, so a tie keeps the earlier word. For "harbor" (one edit allowed) best
      // starts at 2; "harbour" makes it 1 and ends the loop.
      const std::size_t d = Distance(letters, Letters(index.Word(w)), best - 1);
      if (d < best) {
        best = d;
        nearest = w;
      }
    }
    if (!nearest) return std::nullopt;
    word = std::string(index.Word(*nearest));
    mended = true;
  }
  if (!mended) return std::nullopt;
  return near;
}

}  // namespace songs
