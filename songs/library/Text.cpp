#include "songs/library/Text.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace songs {

namespace {

icu::UnicodeString FromUtf8(std::string_view utf8) {
  // ICU counts in int32_t; nothing this service reads comes near that.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), length));
}

bool IsApostrophe(UChar32 c) {
  return c == '\'' || c == 0x2019 || c == 0x02BC;  // ' ’ ʼ
}

// Dropped with the accents, except the kana voicing marks: "か" and "が" are different
// syllables that a Japanese user always types as meant.
bool IsDroppedMark(UChar32 c) {
  return u_charType(c) == U_NON_SPACING_MARK && c != 0x3099 && c != 0x309A;
}

bool IsLatinBeyondAscii(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  return c >= 0x80 && uscript_getScript(c, &status) == USCRIPT_LATIN;
}

// ICU's folding steps, made once. The normalizers are immutable singletons that every thread
// may share. The transliterator is neither immutable nor quick to run (some µs a call), so it
// spells each letter it is needed for once, one thread at a time, and the spellings are kept.
class Folder {
 public:
  Folder() {
    UErrorCode status = U_ZERO_ERROR;
    caseFold_ = icu::Normalizer2::getNFKCCasefoldInstance(status);
    status = U_ZERO_ERROR;
    decompose_ = icu::Normalizer2::getNFDInstance(status);
    status = U_ZERO_ERROR;
    compose_ = icu::Normalizer2::getNFCInstance(status);
    status = U_ZERO_ERROR;
    UParseError where{};
    latinAscii_.reset(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, where, status));
    if (U_FAILURE(status)) latinAscii_.reset();
  }

  // Case-free and accent-free: NFKC with full case folding ("ß" → "ss", "ＡＢ" → "ab",
  // "ﬁ" → "fi", final "ς" → "σ"), then the text decomposed and its accents dropped. Latin
  // letters that keep their accent inside them ("ł", "ø", "đ", "æ", "þ", "ı") are spelt in
  // ASCII by ICU's Latin-ASCII. Should ICU lack its data, the text is only case-folded.
  icu::UnicodeString Fold(const icu::UnicodeString& text) const {
    icu::UnicodeString folded = Normalized(caseFold_, text);
    if (caseFold_ == nullptr) folded.foldCase();
    const icu::UnicodeString decomposed = Normalized(decompose_, folded);

    icu::UnicodeString bare;
    for (std::int32_t i = 0; i < decomposed.length();) {
      const UChar32 c = decomposed.char32At(i);
      i += U16_LENGTH(c);
      if (IsDroppedMark(c))
        continue;
      else if (IsLatinBeyondAscii(c))
        bare.append(Spelt(c));
      else
        bare.append(c);
    }
    return Normalized(compose_, bare);
  }

 private:
  static icu::UnicodeString Normalized(const icu::Normalizer2* n, const icu::UnicodeString& s) {
    if (n == nullptr) return s;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = n->normalize(s, status);
    return U_SUCCESS(status) ? out : s;
  }

  // The letter in ASCII, or as it is when Latin-ASCII has no spelling for it. Turkish dotless
  // "ı" becomes "i" here, as dotted "İ" does through folding and accent removal. Default (not
  // Turkish) folding lowers "I" to "i", so "IŞIK", "Işık" and "isik" all meet only when "ı" is
  // "i" too; and people search Turkish titles from keyboards without "ı", as they do without
  // "ş" or "ğ". A few Turkish pairs ("kır", "kir") then match each other, as "é" and "e" do.
  // The letter comes folded and alone: Latin-ASCII's context rules only choose between
  // capitals ("Æ" → "AE" or "Ae").
  icu::UnicodeString Spelt(UChar32 c) const {
    std::lock_guard lock(speltMutex_);
    auto [at, fresh] = spelt_.try_emplace(c, c);
    if (fresh && latinAscii_ != nullptr) {
      latinAscii_->transliterate(at->second);
      at->second.foldCase();
    }
    return at->second;
  }

  const icu::Normalizer2* caseFold_ = nullptr;
  const icu::Normalizer2* decompose_ = nullptr;
  const icu::Normalizer2* compose_ = nullptr;
  std::unique_ptr<icu::Transliterator> latinAscii_;
  mutable std::mutex speltMutex_;                                  // guards latinAscii_ and spelt_
  mutable std::unordered_map<UChar32, icu::UnicodeString> spelt_;  // at most Latin's letters
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

}  // namespace

std::vector<std::string> FoldWords(std::string_view utf8) {
  const icu::UnicodeString folded = TheFolder().Fold(FromUtf8(utf8));
  std::vector<std::string> words;
  icu::UnicodeString word;
  const auto endWord = [&] {
    if (word.isEmpty()) return;
    words.emplace_back();
    word.toUTF8String(words.back());
    word.remove();
  };
  constexpr auto kWordMask = U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK;
  for (std::int32_t i = 0; i < folded.length();) {
    const UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if (IsApostrophe(c)) continue;  // joins: "don’t" is one word
    if ((U_GET_GC_MASK(c) & kWordMask) != 0)
      word.append(c);
    else
      endWord();  // spaces, punctuation, symbols, U+FFFD for broken UTF-8
  }
  endWord();
  return words;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  FromUtf8(text).toUTF8String(out);  // each broken sequence becomes U+FFFD
  return out;
}

std::string CutUtf8(std::string_view text, std::size_t most) {
  std::string valid = ValidUtf8(text);
  if (valid.size() <= most) return valid;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(valid[cut]) & 0xC0) == 0x80) --cut;
  valid.resize(cut);
  return valid;
}

std::string EscapeMarkup(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size() + 16);
  for (const char c : valid) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

}  // namespace songs
