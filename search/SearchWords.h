// What the widget says when a search cannot end in a song: the question asked once before a
// search first leaves the machine, a plain word for each reason an online search failed, and
// for a search that got no answer.
#pragma once

#include <string>
#include <string_view>

// The question for a search the library could not answer, asked before anything is sent.
std::string OnlineSearchQuestion(std::string_view searchText);

struct OnlineProblemWords {
  std::string first;  // what went wrong and what to do, the first time in a run
  std::string again;  // a short reminder for the next failures of the same kind
};

// The words for a cause the song service gave (AnswerProblem); a cause it does not know gets
// the general words.
OnlineProblemWords WordsForOnlineProblem(std::string_view cause);

// The words for a song that could not be played, by the cause the song service gave for it
// (empty: it gave none).
OnlineProblemWords WordsForFailedSong(std::string_view cause);

// When a search got no answer at all from the song service: `serviceDown` when the user has
// already been told that the widget's own service cannot run.
std::string NoAnswerWords(bool serviceDown);
