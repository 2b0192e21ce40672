// The options file options.cfg: one "[KEY]=value" line per option, read into the settings
// window's check boxes and size field, written back by its Save.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

// The controls' values the file sets: check boxes hold 0 (unchecked) or 1 (checked), the size
// field its text. A key the file does not hold leaves its default here.
struct OptionValues {
  int autoHide = 0;                 // [AUH], chkAutohide
  int onTop = 1;                    // [SOT], chkOnTop
  int startup = 1;                  // [WSU], chkStartup
  std::string playListSize = "10";  // [PLH], txtPlayListSize, as written in the file
  // [ONL], chkOnline: whether searches the library cannot answer may go to the video site;
  // kNotAsked until the user answered the question or set the box.
  int onlineSearch = kNotAsked;
  static constexpr int kNotAsked = -1;
  int notifySongs = 1;  // [NTF]: a desktop notification names each song as it starts
};

// Which keys the file holds.
struct OptionsSeen {
  bool autoHide = false;
  bool onTop = false;
  bool startup = false;
  bool playListSize = false;
  bool onlineSearch = false;
  bool notifySongs = false;
};

struct OptionsRead {
  OptionValues values;
  OptionsSeen seen;
};

// Reads the file's lines (ended by CR or CR LF; a lone LF stays in its line). Each line is
// stripped of spaces at both ends; its first five characters must be one of the keys exactly,
// in case too; the sixth is never looked at. A check box takes the seventh character when it
// is "0" or "1", else its fallback (unchecked for [AUH], not asked for [ONL], on for the
// others, [NTF] too); the size
// field takes everything from the seventh character, or "10" when that is empty. When a key
// occurs twice, the last line wins; other lines are ignored.
OptionsRead ReadOptions(std::string_view text);

// The file written when there is none: the five default lines, each ended by CR LF.
std::string DefaultOptionsText();

// What to append to the file `text` for the keys `seen` lacks: their default lines
// ("[AUH]=0", "[SOT]=1", "[WSU]=1", "[PLH]=10", "[NTF]=1", in that order) ended by CR LF. When the
// file's last line has no line end, one goes first so that no key is glued to that line. Empty when
// every key was seen. [ONL] has no default line: without one, the user is asked.
std::string OptionsToAppend(std::string_view text, const OptionsSeen& seen);

// What to append to the file `text` so that `line` (a whole "[KEY]=value") holds from now on:
// the last line of a key wins.
std::string OptionLineToAppend(std::string_view text, std::string_view line);

// The [ONL] line for an answer: 1 when online search may be used, else 0.
std::string OnlineSearchLine(bool allowed);

// The file Save writes: AUH, SOT, WSU from the check boxes' values in decimal, PLH from the
// size field's text as typed, then ONL once the user decided, then NTF, each line ended by
// CR LF.
std::string SavedOptionsText(const OptionValues& values);

// The history length a size text stands for: its leading number, rounded half to even into 16
// bits. A text that holds no number (empty, ".", "abc") or one that does not fit 16 bits
// ("99999", "1e9") counts as 10.
platform::Integer HistoryLength(std::string_view sizeText);

// The size field once the options are applied: "10" in place of a text HistoryLength cannot
// read, so the field, and what Save writes from it, is the length in force.
std::string AppliedSizeText(std::string_view sizeText);
