#include "platform/desktop/services/DesktopEntry.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <map>
#include <utility>

namespace platform::desktop {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";
constexpr std::string_view kTypeKey = "X-Vindaro-Value-Type";
constexpr std::string_view kDataKey = "X-Vindaro-Value-Data";
// The keys the widget writes itself; every other key of the entry is the user's or the
// desktop's (its on/off switches, X-GNOME-Autostart-Delay …) and outlives a rewrite.
constexpr std::string_view kOwnKeys[] = {"Type", "Name",    "Comment", "Icon",
                                         "Exec", "TryExec", kTypeKey,  kDataKey};

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF) without
// control characters.
bool Writable(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A line feed inside a value would end its line and let the rest be read as another key, so
    // control characters, tab included, are refused.
    if (lead < 0x20 || lead == 0x7F) return false;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // Continuation bytes (80 to BF) cannot lead, and C0 and C1 could only start overlong forms, so
    // all of these get length 0.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return false;
    // The mask keeps the lead byte's payload bits, and each continuation byte adds six more: E2 82
    // AC gives 2, then 0x82, then 0x20AC.
    std::uint32_t code = lead & (0xFF >> (length + 1));
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

// A string value: backslashes doubled, a leading space kept as "\s" (readers drop spaces
// after "=").
std::optional<std::string> StringValue(std::string_view text) {
  if (!Writable(text)) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\')
      out += "\\\\";
    else if (text[i] == ' ' && i == 0)
      out += "\\s";
    else
      out += text[i];
  }
  return out;
}

// The string escapes undone. An escape the format does not know keeps its backslash, so a
// hand-written Exec="/a\$b" still reads as the quoting meant.
std::string UnescapeString(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

// Turns each "%%" into "%", from left to right. A single percent sign stays, so "%u" comes back as
// "%u" and is not expanded.
std::string UndoPercent(std::string_view argument) {
  std::string out;
  for (std::size_t i = 0; i < argument.size(); ++i) {
    out += argument[i];
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
  }
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Accepts digits of either case. An odd length or any other character gives nullopt, while empty
// text is a valid empty value.
std::optional<std::vector<std::uint8_t>> FromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t b = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, b, 16);
    // Checking the end pointer catches a pair such as "1g", where parsing succeeds after one
    // digit.
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(b);
  }
  return bytes;
}

using Keys = std::vector<std::pair<std::string, std::string>>;

// The keys of the [Desktop Entry] group in their order; nothing when the file has no such
// group. Lines end at LF (a CR before it is dropped); spaces around the key and the value are
// ignored; a repeated key's last value counts, in its first place.
std::optional<Keys> OrderedEntryKeys(std::string_view file) {
  Keys keys;
  bool found = false;
  bool inGroup = false;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    file.remove_prefix(end == std::string_view::npos ? file.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == kGroup;
      found = found || inGroup;
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    std::string_view key = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    key.remove_suffix(key.size() - (key.find_last_not_of(" \t") + 1));
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    value.remove_suffix(value.size() - (value.find_last_not_of(" \t") + 1));
    const auto same =
        std::find_if(keys.begin(), keys.end(), [&](const auto& kept) { return kept.first == key; });
    if (same != keys.end())
      same->second = std::string(value);
    else
      keys.emplace_back(std::string(key), std::string(value));
  }
  if (!found) return std::nullopt;
  return keys;
}

std::optional<std::map<std::string, std::string, std::less<>>> EntryKeys(std::string_view file) {
  const auto ordered = OrderedEntryKeys(file);
  if (!ordered) return std::nullopt;
  return std::map<std::string, std::string, std::less<>>(ordered->begin(), ordered->end());
}

// The lines of `previous`'s keys that are not the widget's own, nor in `alsoOwn`, in their order.
std::string KeptKeys(std::string_view previous, std::string_view alsoOwn = {}) {
  std::string out;
  const auto keys = OrderedEntryKeys(previous);
  if (!keys) return out;
  for (const auto& [key, value] : *keys) {
    const bool own = key == alsoOwn ||
                     std::find(std::begin(kOwnKeys), std::end(kOwnKeys), key) != std::end(kOwnKeys);
    if (!own && !key.empty() && Writable(key) && Writable(value)) out += key + "=" + value + "\n";
  }
  return out;
}

// An entry for a value of another type than text: its Hidden is the widget's, not the user's.
bool HiddenByTheWidget(std::string_view previous) {
  const auto keys = EntryKeys(previous);
  if (!keys) return false;
  const auto type = keys->find(kTypeKey);
  return type != keys->end() && type->second != std::to_string(REG_SZ);
}

}  // namespace

// Makes one quoted Exec argument, then escapes it again as a string value. A "$" first becomes
// "\$" and ends up as "\\$" in the file; "%" becomes "%%".
std::optional<std::string> QuoteExecArgument(std::string_view argument) {
  if (!Writable(argument)) return std::nullopt;
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return StringValue(quoted);
}

// String escapes go first because they were applied last; then quotes are resolved, and percent
// signs per argument. Blank input gives an empty list, while an empty pair of quotes gives one
// empty argument.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec) {
  const std::string line = UnescapeString(exec);
  const auto separator = [&](std::size_t at) { return line[at] == ' ' || line[at] == '\t'; };
  std::vector<std::string> arguments;
  std::size_t at = 0;
  for (;;) {
    while (at < line.size() && separator(at)) ++at;
    if (at == line.size()) break;
    std::string argument;
    if (line[at] == '"') {
      for (++at;; ++at) {
        if (at == line.size()) return std::nullopt;  // the quote is not closed
        if (line[at] == '"') break;
        // Only the four characters that quoting escapes lose their backslash here; before any
        // other character it stays part of the argument.
        if (line[at] == '\\' && at + 1 < line.size() &&
            std::string_view("\"`$\\").find(line[at + 1]) != std::string_view::npos)
          ++at;
        argument += line[at];
      }
      ++at;
      if (at < line.size() && !separator(at)) return std::nullopt;  // quoted only in part
    } else {
      for (; at < line.size() && !separator(at); ++at) {
        if (line[at] == '"') return std::nullopt;
        argument += line[at];
      }
    }
    arguments.push_back(UndoPercent(argument));
  }
  return arguments;
}

std::optional<std::string> WriteAutostartEntry(std::string_view name, const RunValue& value,
                                               std::string_view previous) {
  const auto nameValue = StringValue(name);
  if (!nameValue) return std::nullopt;
  std::string entry = std::string(kGroup) + "\nType=Application\nName=" + *nameValue +
                      "\nComment=Started when you log in\nIcon=vindaro\n";
  if (value.type == REG_SZ) {
    const std::string_view data(reinterpret_cast<const char*>(value.data.data()),
                                value.data.size());
    const std::string_view program = data.substr(0, data.find('\0'));
    const auto exec = QuoteExecArgument(program);
    if (!exec) return std::nullopt;
    entry += "Exec=" + *exec + "\n";
    if (!program.empty()) entry += "TryExec=" + *StringValue(program) + "\n";
    entry += KeptKeys(previous, HiddenByTheWidget(previous) ? "Hidden" : "");
  } else {
    entry += "Hidden=true\n";
    entry += std::string(kDataKey) + "=" + Hex(value.data) + "\n";
    entry += KeptKeys(previous, "Hidden");  // never started: that switch is the widget's here
  }
  entry += std::string(kTypeKey) + "=" + std::to_string(value.type) + "\n";
  return entry;
}

// The switches are not consulted, so an entry turned off by the desktop still yields its value.
std::optional<RunValue> ReadAutostartEntry(std::string_view file) {
  const auto keys = EntryKeys(file);
  if (!keys) return std::nullopt;
  RunValue value;
  if (const auto type = keys->find(kTypeKey); type != keys->end()) {
    const std::string& text = type->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value.type);
    // The whole text must be a number: "1x" is refused rather than read as 1.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  }
  if (value.type != REG_SZ) {
    const auto data = keys->find(kDataKey);
    if (data == keys->end()) return std::nullopt;
    auto bytes = FromHex(data->second);
    if (!bytes) return std::nullopt;
    value.data = std::move(*bytes);
    return value;
  }
  const auto exec = keys->find("Exec");
  if (exec == keys->end()) return std::nullopt;
  const auto arguments = SplitExec(exec->second);
  if (!arguments) return std::nullopt;
  std::string text;
  // Arguments are joined by single spaces without quotes, so the original boundaries are lost. An
  // entry written here has just one argument and returns its text unchanged.
  for (std::size_t i = 0; i < arguments->size(); ++i) text += (i == 0 ? "" : " ") + (*arguments)[i];
  value.data.assign(text.begin(), text.end());
  // The string gets its terminating NUL back, even if the data originally written had none.
  value.data.push_back(0);
  return value;
}

}  // namespace platform::desktop
