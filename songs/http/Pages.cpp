/*
 * Builds whole HTML pages as strings from a song index that is only read. Each public function
 * puts together a body and hands it to one shared frame, which adds the head and the navigation.
 * The frame inserts its arguments as finished markup, so text from tags or from the request has to
 * be escaped exactly once before it gets there. The library and sharing pages share the search box
 * and the list of first songs.
 */
#include "songs/http/Pages.h"

#include <vector>

#include "songs/library/Ranking.h"
#include "songs/library/Text.h"

namespace songs {

namespace {

// A whole page around `body`; `title` is already escaped.
std::string Page(const std::string& title, const std::string& body) {
  return "<!doctype html>\n<html lang='en'>\n<head>\n<meta charset='utf-8'>\n"
         "<meta name='viewport' content='width=device-width, initial-scale=1'>\n<title>" +
         title +
         " – Vindaro</title>\n</head>\n<body>\n"
         "<nav><a href='/blog/'>Library</a> · <a href='/blog/playlists/'>Sharing</a> · "
         "<a href='/blog/download'>Get Vindaro</a></nav>\n" +
         body + "</body>\n</html>\n";
}

// Takes the words as typed and escapes them itself; passing escaped text would show "&amp;" in the
// box where "&" was typed. The attribute stands in single quotes, which EscapeMarkup also covers.
std::string SearchBox(std::string_view query) {
  return "<form action='" + std::string(kLibraryPath) +
         "' method='get' role='search'>\n<input type='search' name='q' value='" +
         EscapeMarkup(query) +
         "' aria-label='Words of a title, artist, album or file name'>\n"
         "<button type='submit'>Search</button>\n</form>\n";
}

// The songs as a list, each linking to its watch page.
std::string SongList(const Index& index, const std::vector<std::size_t>& songs) {
  std::string html = "<ol>\n";
  for (const std::size_t song : songs) {
    // The id goes in as it is, so it must hold no quote, markup or URL-reserved character; only
    // title and artist are escaped.
    html +=
        "<li><a href='/watch?v=" + index.Id(song) + "'>" + EscapeMarkup(index.Title(song)) + "</a>";
    // Without an artist the dash is left out too, so the entry is the linked title alone.
    if (const std::string_view artist = index.Artist(song); !artist.empty())
      html += " – " + EscapeMarkup(artist);
    html += "</li>\n";
  }
  return html + "</ol>\n";
}

// Only 1 takes the singular; an empty index gives "0 songs", which the scanning note can show.
std::string Songs(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " song" : " songs");
}

// How many songs the library holds, and its first ones by title.
std::string FirstSongs(const Index& index) {
  const std::size_t total = index.Size();
  if (total == 0)
    return "<p>The library holds no songs yet: put mp3, ogg, opus, flac, wav or m4a files in "
           "its folder.</p>\n";
  // The hint to search appears only when songs are left out: at 100 songs the sentence just ends,
  // at 101 it speaks of the first 100.
  std::string html =
      "<p>The library holds " + Songs(total) +
      (total > kListedSongs ? "; here are the first " + std::to_string(kListedSongs) +
                                  " by title. Search to find the others.</p>\n"
                            : ".</p>\n");
  return html + SongList(index, FirstByTitle(index, kListedSongs));
}

// True for an empty text as well, since nothing is found in it either; a form sent with an empty
// box thus shows the whole library.
bool Blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string LibraryPage(const Index& index, std::string_view query, bool scanning) {
  // Counts the songs in the index so far, not the matches, so the number is the same with or
  // without a query.
  const std::string note = scanning ? "<p>" + std::string(kScanningNote) + ": " +
                                          Songs(index.Size()) + " found so far.</p>\n"
                                    : std::string();
  if (Blank(query))
    return Page("Library", "<h1>Library</h1>\n" + note + SearchBox("") + FirstSongs(index));
  // Escaped once for the heading and the page title. The search and the search box below take the
  // raw `query` instead.
  const std::string words = EscapeMarkup(query);
  const auto best = Rank(index, ParseQuery(query), kListedSongs);
  std::string body = "<h1>Songs for “" + words + "”</h1>\n" + note + SearchBox(query);
  if (best.empty()) {
    body += "<p>No song matches all of these words.</p>\n";
  } else {
    const std::size_t n = best.size();
    // The search was limited to kListedSongs, so a full list cannot tell whether more songs
    // matched: 7 results read "7 songs match", while 100 read "The best 100 matches", even if
    // there were exactly 100.
    body += n == 1             ? std::string("<p>1 song matches.</p>\n")
            : n < kListedSongs ? "<p>" + Songs(n) + " match, best first.</p>\n"
                               : "<p>The best " + std::to_string(n) +
                                     " matches, best first; more words narrow the search.</p>\n";
    body += SongList(index, best);
  }
  // The link carries no "q", so it leads back to the branch for a blank query.
  body += "<p><a href='" + std::string(kLibraryPath) + "'>The whole library</a></p>\n";
  return Page(words + " – Library", body);
}

// The search box here sends its words to kLibraryPath, so results appear on the library page, not
// on this one.
std::string SharingPage(const Index& index) {
  return Page(
      "Sharing",
      "<h1>Sharing</h1>\n"
      "<p>Nothing is uploaded: your songs stay on this computer. To share, tell a friend "
      "the names of the songs you like, and they can find them in their own library.</p>\n" +
          SearchBox("") + FirstSongs(index));
}

std::string DownloadPage() {
  return Page("Get Vindaro",
              "<h1>Get the newest Vindaro</h1>\n"
              "<p>Vindaro is built from its source. In a clone of its repository, bring it up to "
              "date (<code>git pull</code>), then run:</p>\n"
              "<dl>\n<dt><code>./run.sh</code></dt><dd>builds Vindaro and its song service and "
              "starts them.</dd>\n"
              "<dt><code>./test.sh</code></dt><dd>builds and runs every test.</dd>\n</dl>\n"
              "<p>On Debian 12 each command first installs what is missing (through "
              "<code>sudo</code> unless you are root) and can be run again.</p>\n");
}

// `song` is a position in this same index, not an id; the caller must have looked it up there. The
// separator is written only between two names: an album without an artist stands alone, and with
// neither the paragraph is empty.
std::string WatchPage(const Index& index, std::size_t song) {
  const std::string title = EscapeMarkup(index.Title(song));
  std::string about = EscapeMarkup(index.Artist(song));
  if (!index.Album(song).empty())
    about += (about.empty() ? "" : " · ") + EscapeMarkup(index.Album(song));
  return Page(title, "<h1>" + title + "</h1>\n<p>" + about +
                         "</p>\n<audio controls autoplay src='/v/" + index.Id(song) +
                         "'></audio>\n");
}

}  // namespace songs
