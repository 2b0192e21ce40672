// The update notice file: blocks of "[VER]", "[NEW]", "[MSG]" and "[ACT]" lines, one block per
// program version.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A notice is a few short lines: no more of the fetched file than this is read.
constexpr std::size_t kMostNoticeBytes = 64 * 1024;

struct Notice {
  std::string version;     // [VER], columns 7-11
  std::string newVersion;  // [NEW], columns 7-11
  std::string message;     // [MSG], column 7 to the end of the line
  std::string action;      // [ACT], columns 7-9
  friend bool operator==(const Notice&, const Notice&) = default;
};

// Lays every block of `file` meant for `runningVersion` over `notice`, in file order. Lines end
// at CR LF or CR alone (a lone LF stays in its line). A block starts at a "[VER]" line whose
// columns 7-11 are the running version; the three lines after it are taken whatever they hold,
// and each sets its value only when it carries its own tag. The scan ends with the file, also
// inside a block.
Notice ReadNotice(std::string_view file, std::string_view runningVersion, Notice notice = {});

// Whether all four values are there, so the notice is shown.
bool NoticeComplete(const Notice& notice);
