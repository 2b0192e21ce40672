// The service's web pages: what the widget's buttons open in a browser (the library, sharing,
// getting the newest Vindaro) and the page of one song. Small HTML5 pages with no scripts and
// nothing fetched from elsewhere; every name that comes from a file or its tags is escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "songs/library/Index.h"

namespace songs {

// Songs a list shows at most: a library of any size makes a page of a few dozen KiB, and the
// search box finds the rest.
constexpr std::size_t kListedSongs = 100;

// Where the pages' search box sends its words (as "q").
constexpr std::string_view kLibraryPath = "/blog/";

// The library: with no words, its first songs by title and how many there are; with words
// (`query` as typed), the best matches as the widget's search ranks them. Each song links to
// its watch page. While the library is first `scanning`, it says the list is not whole yet.
std::string LibraryPage(const Index& index, std::string_view query, bool scanning = false);

// What the library page says while the library is first scanned.
constexpr std::string_view kScanningNote = "The library is still being read";

// What sharing means here, and the library's first songs by title.
std::string SharingPage(const Index& index);

// How to get, build and start the newest Vindaro.
std::string DownloadPage();

// One song: its title, artist and album, and a player.
std::string WatchPage(const Index& index, std::size_t song);

}  // namespace songs
