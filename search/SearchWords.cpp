/*
 * Turns the short causes the song service names into the sentences the widget shows, and words the
 * question before an online search. frmMain passes in a cause and gets two texts back; its own
 * record of causes already told decides which one is shown. Search failures are looked up in a
 * table, failures while playing in a separate chain of cases. Nothing here keeps state.
 */
#include "search/SearchWords.h"

#include <array>

namespace {

// `first` is a whole message, while `again` is only the end of a sentence that
// WordsForOnlineProblem begins.
struct Entry {
  std::string_view cause;
  std::string_view first;
  std::string_view again;
};

constexpr std::string_view kHowToGet =
    "The README says how to install a current yt-dlp; \"vindaro-songs --check-online\" "
    "in a terminal shows what is missing.";

// The "failed" row must stay last, because WordsForOnlineProblem falls back on kWords.back(). A
// new row goes above it, and the count of 7 grows with it.
constexpr std::array<Entry, 7> kWords{{
    {"no-yt-dlp", "Vindaro could not search the video site: yt-dlp is not installed.",
     "yt-dlp is not installed."},
    {"old-yt-dlp", "Vindaro could not search the video site: the installed yt-dlp is too old.",
     "the installed yt-dlp is too old."},
    {"no-js-runtime",
     "Vindaro could not search the video site: yt-dlp needs a JavaScript runtime for it "
     "(Deno, or Node.js 20 or newer).",
     "yt-dlp needs a JavaScript runtime."},
    {"no-network",
     "Vindaro could not reach the video site. Please check the network connection, then "
     "search again.",
     "the video site cannot be reached."},
    {"refused", "The video site refused the search. Please try again later.",
     "the video site refused the search."},
    {"timed-out", "The video site took too long to answer. Please try again later.",
     "the video site took too long to answer."},
    {"failed", "Vindaro could not search the video site: yt-dlp failed.", "yt-dlp failed."},
}};

}  // namespace

std::string OnlineSearchQuestion(std::string_view searchText) {
  return "\"" + std::string(searchText) +
         "\" is not in your music library.\n\n"
         "Vindaro can look for it on the video site: the song name is sent to the site by "
         "yt-dlp, a program on this computer, and the song's sound comes from there. A current "
         "yt-dlp is needed.\n\n"
         "Search the video site for songs that are not in your library? You can change this "
         "in the settings at any time.";
}

OnlineProblemWords WordsForOnlineProblem(std::string_view cause) {
  const Entry* entry = &kWords.back();  // unknown: the general words
  for (const Entry& e : kWords)
    if (e.cause == cause) entry = &e;
  std::string first(entry->first);
  // The last row counts too, so "failed" and an unknown cause such as "abc" also get the install
  // hint, while "refused", "timed-out" and "no-network" do not.
  const bool install = cause == "no-yt-dlp" || cause == "old-yt-dlp" || cause == "no-js-runtime" ||
                       entry == &kWords.back();
  if (install) first += "\n\n" + std::string(kHowToGet);
  return {first, "Online search is still not possible: " + std::string(entry->again)};
}

OnlineProblemWords WordsForFailedSong(std::string_view cause) {
  if (cause == "refused")
    return {"The video site refused to send this song's sound. Please try again later.",
            "The video site refused to send the song's sound again."};
  if (cause == "no-network")
    return {
        "The song stopped: the video site could not be reached. Please check the network "
        "connection.",
        "The song stopped: the video site cannot be reached."};
  if (cause == "timed-out")
    return {"The song stopped: the video site took too long to send it. Please try again later.",
            "The song stopped: the video site took too long again."};
  // An empty cause ends here, as does one that only the search table knows, such as "old-yt-dlp".
  return {"The song could not be played.", "The song could not be played either."};
}

std::string NoAnswerWords(bool serviceDown) {
  if (serviceDown) return "Vindaro still cannot search: its song service does not run.";
  return "Vindaro got no answer to its search from its song service. Please search again in a "
         "moment.";
}
