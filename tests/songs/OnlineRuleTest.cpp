// The online source's pure parts and its runner: which searches go online, what yt-dlp is
// asked and how its answer is read, and the runner's bounds on a helper program.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "songs/library/Ranking.h"
#include "songs/online/AudioCache.h"
#include "songs/online/Online.h"
#include "songs/online/Runner.h"
#include "songs/online/SourceRule.h"
#include "songs/online/YtDlp.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songs::Source;
using songstest::Gone;

// Runs each search through ParseQuery, Rank and ChooseSource, so the table tests the three
// together. For "blue evening", "blue" is in the first song and "evening" in the second; Rank
// needs both in one song, finds none, and the answer is kOnline.
TEST(SourceRuleTest, TheLibraryAnswersWhenEveryWordMatchesOneOfItsSongs) {
  songs::IndexBuilder builder;
  builder.Add({"a/1.wav", "Blue Harbour", "Quayside", "Tides"});
  builder.Add({"b/2.wav", "Evening", "Zoë Brontë", ""});
  const auto index = builder.Finish();
  const struct {
    const char* q;
    bool online;
    Source source;
  } cases[] = {
      {"blue harbour", true, Source::kLocal},
      {"BLUE quayside", true, Source::kLocal},  // words of different fields, one song
      {"harb", true, Source::kLocal},           // a word's beginning matches
      {"zoe evening", true, Source::kLocal},    // folded
      {"blue evening", true, Source::kOnline},  // each word matches, but no one song has both
      {"blue zebra", true, Source::kOnline},
      {"never gonna give", true, Source::kOnline},
      {"blue zebra", false, Source::kNothing},  // offline
      {"", true, Source::kNothing},
      {"   ", true, Source::kNothing},
      {"-blue", true, Source::kNothing},        // only an exclusion: nothing to look for
      {"evening -zoe", true, Source::kOnline},  // its one song is excluded
      {"$() ;", true, Source::kNothing},        // no words at all
  };
  for (const auto& c : cases) {
    const auto query = songs::ParseQuery(c.q);
    const auto local = songs::Rank(*index, query, 25);
    // ChooseSource gets only the number of matches, not the songs. Zero matches alone do not
    // decide it: the query must also have something to look for, and online must be true, or the
    // answer is kNothing.
    EXPECT_EQ(songs::ChooseSource(query, local.size(), c.online), c.source)
        << '"' << c.q << "\" online=" << c.online;
  }
}

TEST(SourceRuleTest, OnlineTextIsAsTypedButAlwaysOneArgument) {
  const struct {
    std::string typed, sent;
  } cases[] = {
      {"never gonna", "never gonna"},
      {"-rf; $(id) \"q\" 'x'\nnext", "-rf; $(id) \"q\" 'x'\nnext"},  // nothing is interpreted
      {std::string("a\0b", 3), "a b"},                               // no argument holds a NUL
      {"caf\xC3", "caf\xEF\xBF\xBD"},                                // broken UTF-8 mended
      {std::string(600, 'x'), std::string(songs::kMostOnlineText, 'x')},
      {std::string(511, 'x') + "\xC3\xA9", std::string(511, 'x')},  // cut at a character
      // The widget's own " -vevo" would leave out the labels' uploads: it is not passed on.
      {"blue harbour -vevo", "blue harbour"},
      {"blue harbour  -VEVO", "blue harbour"},
      {"-vevo", ""},
      {"blue -vevo harbour", "blue -vevo harbour"},  // only at the end, where the widget puts it
      {"blue harbour-vevo", "blue harbour-vevo"},    // part of a word
      {"blue -live", "blue -live"},                  // the user's own exclusions stay
  };
  for (const auto& c : cases) EXPECT_EQ(songs::OnlineSearchText(c.typed), c.sent) << c.typed;
}

// The ids accepted may begin with a dash or be nothing but underscores, so an id can look like an
// option and callers must place it with care.
TEST(SourceRuleTest, OnlyElevenIdCharactersMakeAVideoId) {
  for (const char* id : {"dQw4w9WgXcQ", "___________", "-a-b-c-d-e-", "AZaz09_-AZ0"})
    EXPECT_TRUE(songs::IsVideoId(id)) << id;
  // Several of these are exactly eleven bytes long, such as "../../etc/p" and the one ending in a
  // newline, so length alone does not pass. The last has ten characters but eleven bytes, as é
  // takes two in UTF-8.
  for (const char* id : {"", "dQw4w9WgXc", "dQw4w9WgXcQQ", "../../etc/p", "-o/tmp/x;rm",
                         "dQw4w9WgX Q", "dQw4w9WgX%51", "dQw4w9WgXc\n", "dQw4w9WgXé"})
    EXPECT_FALSE(songs::IsVideoId(id)) << id;
}

// No shell takes part: the result is a list of arguments with the program first and the user's
// text, glued to its "ytsearch1:" prefix, last.
TEST(YtDlpTest, SearchAndResolveAreArgumentVectorsWithTheTextLast) {
  const auto search = songs::SearchArguments("/usr/bin/yt-dlp", "--exec rm; $(id)");
  ASSERT_GE(search.size(), 3u);
  EXPECT_EQ(search.front(), "/usr/bin/yt-dlp");
  EXPECT_EQ(search.back(), "ytsearch1:--exec rm; $(id)");
  // The "--" ends the options, so whatever follows it is read as a plain argument even if it
  // begins with a dash.
  EXPECT_EQ(search[search.size() - 2], "--");
  for (const char* option : {"--ignore-config", "--dump-json", "--no-playlist"})
    EXPECT_NE(std::find(search.begin(), search.end(), option), search.end()) << option;

  const auto resolve = songs::ResolveArguments("yt-dlp", "dQw4w9WgXcQ");
  ASSERT_FALSE(resolve.empty());
  EXPECT_EQ(resolve.back(), "https://www.youtube.com/watch?v=dQw4w9WgXcQ");
  // An id that IsVideoId would refuse gives an empty vector instead of a command, so a caller must
  // check for empty before running it.
  EXPECT_TRUE(songs::ResolveArguments("yt-dlp", "--exec=rm -r").empty());
  EXPECT_TRUE(songs::ResolveArguments("yt-dlp", "dQw4w9WgXcQ&x").empty());
}

// ReadVideo gives an optional video that holds an optional stream: output without a valid id and a
// title is no video at all, while a video with no usable address is still found, only without a
// stream.
TEST(YtDlpTest, AnswersAreReadOrRefusedWithAReason) {
  const std::string good =
      songstest::CannedAnswer("dQw4w9WgXcQ", "A Song", "https://h.test/a", "webm");
  std::string problem;
  const auto video = songs::ReadVideo(good, problem);
  ASSERT_TRUE(video) << problem;
  EXPECT_EQ(video->id, "dQw4w9WgXcQ");
  EXPECT_EQ(video->title, "A Song");
  EXPECT_EQ(video->uploader, "Stand-in Channel");
  ASSERT_TRUE(video->stream);
  EXPECT_EQ(video->stream->url, "https://h.test/a");
  EXPECT_EQ(video->stream->mime, "audio/webm");
  // The header whose value would split the request is dropped; the others are kept as named.
  using Header = std::pair<std::string, std::string>;
  EXPECT_EQ(video->stream->headers,
            (std::vector<Header>{{"Accept", "*/*"},
                                 {"User-Agent", songstest::kStreamAgent},
                                 {"X-Stand-In-Token", songstest::kStreamToken}}));

  // Only the address decides the stream: "file:" and an address with a space are refused, but
  // headers of the wrong type (3) leave the stream usable. The last two rows, an object never
  // closed and 100000 open brackets, must end as ordinary refusals, however deep the nesting.
  const struct {
    std::string output;
    bool found, stream;
  } cases[] = {
      {"", false, false},
      {"Traceback (most recent call last): {", false, false},
      {"[1, 2]", false, false},
      {"{\"id\": \"../../etc/pa\", \"title\": \"x\"}", false, false},
      {"{\"id\": 42, \"title\": \"x\"}", false, false},
      {"{\"id\": \"dQw4w9WgXcQ\"}", false, false},  // no title
      {"{\"id\": \"dQw4w9WgXcQ\", \"title\": \"x\"}", true, false},
      {"{\"id\": \"dQw4w9WgXcQ\", \"title\": \"x\", \"url\": \"file:///etc/passwd\"}", true, false},
      {"{\"id\": \"dQw4w9WgXcQ\", \"title\": \"x\", \"url\": \"http://a b\"}", true, false},
      {"{\"id\": \"dQw4w9WgXcQ\", \"title\": \"x\", \"url\": \"http://h/a\", \"http_headers\": 3}",
       true, true},
      {"WARNING: noise\n" + good, true, true},  // the first line that reads is taken
      {"{\"id\": \"dQw4w9WgXcQ\", \"title\": \"x\"" + std::string(100000, ' '), false, false},
      {std::string(100000, '['), false, false},
  };
  for (const auto& c : cases) {
    const auto v = songs::ReadVideo(c.output, problem);
    EXPECT_EQ(v.has_value(), c.found) << c.output.substr(0, 80);
    if (!v) {
      EXPECT_FALSE(problem.empty());
      continue;
    }
    EXPECT_EQ(v->stream.has_value(), c.stream) << c.output.substr(0, 80);
  }
}

// A full answer names its picture; a search's flat entry only lists them, best last, and
// only web addresses are taken.
TEST(YtDlpTest, APictureIsTakenFromTheAnswerOrItsListBestLast) {
  const struct {
    std::string fields, thumbnail;
  } cases[] = {
      {R"("thumbnail": "https://i.test/best.jpg")", "https://i.test/best.jpg"},
      {R"("thumbnails": [{"url": "https://i.test/s.jpg"}, {"url": "https://i.test/l.jpg"}])",
       "https://i.test/l.jpg"},
      {R"("thumbnail": "https://i.test/t.jpg", "thumbnails": [{"url": "https://i.test/l.jpg"}])",
       "https://i.test/t.jpg"},
      {R"("thumbnails": [{"url": "https://i.test/s.jpg"}, {"url": "file:///etc/passwd"}, 7])",
       "https://i.test/s.jpg"},
      {R"("thumbnails": {"url": "https://i.test/s.jpg"})", ""},
      {R"("thumbnail": "javascript:void")", ""},
  };
  for (const auto& c : cases) {
    std::string problem;
    const auto v = songs::ReadVideo(
        R"({"id": "dQw4w9WgXcQ", "title": "x", "_type": "url", )" + c.fields + "}", problem);
    ASSERT_TRUE(v) << problem;
    EXPECT_EQ(v->thumbnail, c.thumbnail) << c.fields;
  }
}

// GoogleTest makes a new fixture for each test, so every test has its own folder and counts its
// scripts from 1.
class RunnerTest : public ::testing::Test {
 protected:
  // A shell script of the test's own, run as a program is: by its path.
  std::string Script(const std::string& body) {
    const fs::path file = folder_ / ("script" + std::to_string(++made_));
    // The stream is a temporary, closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(file, fs::perms::owner_all);
    return file.string();
  }
  songstest::TempFolder folder_{"runner"};
  int made_ = 0;
};

TEST_F(RunnerTest, ArgumentsArriveAsGivenAndOutputIsKept) {
  // Each argument is printed in brackets, so one that was split, expanded or dropped would show;
  // the empty last one must still arrive, as "[]".
  const auto run = songs::RunProgram(
      {Script("for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo oops >&2; exit 3"), "a b",
       "$(id)", "-x;y", ""},
      {});
  EXPECT_EQ(run.outcome, songs::RunResult::kExited);
  EXPECT_EQ(run.code, 3);
  EXPECT_EQ(run.out, "[a b][$(id)][-x;y][]");
  EXPECT_EQ(run.err, "oops\n");
  EXPECT_NE(run.Describe().find("exited with 3 (oops)"), std::string::npos) << run.Describe();
}

TEST_F(RunnerTest, OverrunningProgramsAreStoppedWithWhatTheyStarted) {
  songs::RunLimits limits;
  limits.timeout = 1500ms;
  const fs::path pids = folder_ / "pids";
  // The script notes the pid of its background sleep first and its own second, the order they are
  // read in below, then waits, so that only the time limit can end it.
  const auto run = songs::RunProgram({Script("sleep 1000 & echo $! > '" + pids.string() +
                                             "'; echo $$ >> '" + pids.string() + "'; wait")},
                                     limits);
  EXPECT_EQ(run.outcome, songs::RunResult::kTimedOut);
  std::ifstream in(pids);
  // Both start at 0 so that a missing or short pid file fails the checks below instead of passing
  // a stray number to Gone.
  pid_t child = 0, script = 0;
  in >> child >> script;
  ASSERT_GT(child, 0);
  ASSERT_GT(script, 0);
  // The script is reaped by the runner; its sleep, now an orphan, by whoever adopts it.
  EXPECT_TRUE(testsupport::Eventually([&] { return Gone(child); }, 10s))
      << "the script's sleep lives on";
  EXPECT_TRUE(Gone(script));
}

// The two limits act differently. Too much standard output ends the run as kTooMuch with exactly
// 65536 bytes kept; too much standard error is cut to its limit and the program runs on to its
// normal end.
TEST_F(RunnerTest, OutputIsBounded) {
  songs::RunLimits limits;
  limits.mostOut = 1 << 16;
  limits.mostErr = 100;
  const auto flood = songs::RunProgram({Script("exec yes")}, limits);
  EXPECT_EQ(flood.outcome, songs::RunResult::kTooMuch);
  EXPECT_EQ(flood.out.size(), limits.mostOut);
  // The runner must go on reading standard error past the 100 bytes it keeps. Otherwise the pipe
  // would fill up, head would block on writing, and "done" would never be printed.
  const auto noisy = songs::RunProgram({Script("head -c 100000 /dev/zero >&2; echo done")}, limits);
  EXPECT_TRUE(noisy.Succeeded()) << noisy.Describe();
  EXPECT_EQ(noisy.out, "done\n");
  EXPECT_EQ(noisy.err.size(), 100u);
}

TEST_F(RunnerTest, MissingProgramsAreToldNotFatal) {
  const auto run = songs::RunProgram({(folder_ / "none").string()}, {});
  EXPECT_EQ(run.outcome, songs::RunResult::kNotStarted);
  EXPECT_FALSE(run.problem.empty());
  EXPECT_TRUE(songs::FindProgram("vindaro-no-such-program").empty());
  EXPECT_TRUE(songs::FindProgram((folder_ / "none").string()).empty());
  // Only the file name is compared, as the folder sh lives in differs between systems.
  EXPECT_EQ(songs::FindProgram("sh").filename(), "sh");
}

// Searches an earlier version kept in the cache carry the widget's " -vevo": offline, they still
// answer the same search.
TEST(OnlineCacheTest, SearchesKeptWithTheWidgetsSuffixStillAnswer) {
  songstest::TempFolder cache("suffix-cache");
  const songs::Video video{"dQw4w9WgXcQ", "Blue Zebra", "Someone", 0, std::nullopt};
  {
    songs::AudioCache kept(cache.Path(), 1 << 20);
    kept.Remember(video);
    auto writer = kept.Begin(video.id);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->Append("RIFF....WAVE"));
    writer->Finish();
    kept.RememberSearch("blue zebra -vevo", video.id);
  }
  songs::OnlineOptions options;
  options.offline = true;
  options.cacheFolder = cache.Path();
  songs::OnlineSource online(options);
  const auto found = online.AnswerHere("blue zebra -vevo", /*allow=*/false);
  ASSERT_TRUE(found && found->video);
  EXPECT_EQ(found->video->id, video.id);
  EXPECT_FALSE(found->problem);
  // Another search is not it; offline, it is a plain "not found", not a problem.
  const auto other = online.AnswerHere("blue zebra -vevo live", /*allow=*/true);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->video);
  EXPECT_FALSE(other->problem);
}

// Pictures count in the cache's bound and go with their song; that of a song never heard goes
// first. Only a regular file that opens as an image is a picture: not markup, not a link.
TEST(OnlineCacheTest, PicturesAreBoundedCheckedAndGoWithTheirSong) {
  songstest::TempFolder cache("art-cache");
  const fs::path folder = cache.Path();
  const std::string picture = songstest::TinyPng() + std::string(300, '\0');  // 374 bytes
  songs::AudioCache kept(folder, 1000);
  const auto now = fs::file_time_type::clock::now();
  const auto add = [&](const std::string& id, std::size_t audioBytes, std::chrono::seconds ago) {
    kept.Remember({id, "Title", "Uploader", 5, std::nullopt, "http://pictures.test/" + id});
    if (audioBytes > 0) {
      auto writer = kept.Begin(id);
      ASSERT_NE(writer, nullptr);
      ASSERT_TRUE(writer->Append(std::string(audioBytes, 'a')));
      writer->Finish();
      fs::last_write_time(folder / (id + ".audio"), now - ago);
    }
    kept.KeepArt(id, {picture, "image/png"});
    ASSERT_TRUE(fs::exists(folder / (id + ".art")));
    fs::last_write_time(folder / (id + ".art"), now - ago);
  };
  add("old00000000", 300, 100s);
  add("fnd00000000", 0, 50s);  // found, never heard
  add("new00000000", 300, 1s);
  kept.Trim();  // over the bound: the unheard song's picture goes, then the oldest song with its
                // own
  EXPECT_FALSE(fs::exists(folder / "fnd00000000.art"));
  EXPECT_FALSE(fs::exists(folder / "old00000000.audio"));
  EXPECT_FALSE(fs::exists(folder / "old00000000.art"));
  EXPECT_TRUE(fs::exists(folder / "new00000000.audio"));
  const auto art = kept.ArtOf("new00000000");
  ASSERT_TRUE(art);
  EXPECT_EQ(art->bytes, picture);
  EXPECT_EQ(art->mime, "image/png");
  const auto known = kept.Known("new00000000");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->seconds, 5);  // a replay tells the length too
  EXPECT_EQ(known->thumbnail, "http://pictures.test/new00000000");

  // Markup is refused as it comes, and not believed where it lies.
  kept.KeepArt("fnd00000000", {"<html>a page</html>", "image/png"});
  EXPECT_FALSE(fs::exists(folder / "fnd00000000.art"));
  std::ofstream(folder / "fnd00000000.art", std::ios::binary) << "<html>a page</html>";
  EXPECT_FALSE(kept.ArtOf("fnd00000000"));
  // A link in a picture's place leads nowhere, even to a picture.
  std::ofstream(folder / "elsewhere.png", std::ios::binary) << picture;
  fs::remove(folder / "new00000000.art");
  fs::create_symlink(folder / "elsewhere.png", folder / "new00000000.art");
  EXPECT_FALSE(kept.ArtOf("new00000000"));
}
