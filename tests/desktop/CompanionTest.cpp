// The desktop's companions and its question whether a local service answers, for real.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <QCoreApplication>

#include "platform/Companion.h"
#include "platform/desktop/services/Companion.h"
#include "tests/desktop/TimerWindow.h"
#include "tests/support/HttpServer.h"
#include "tests/support/OffscreenSession.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Asked on the session's network stack, as in the widget.
class WebAnswers : public testsupport::OffscreenSessionTest {};

TEST_F(WebAnswers, OnlyASuccessWithinTheTimeCounts) {
  testsupport::HttpServer server;
  server.Routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<feed/>", "application/atom+xml");
  });
  // Unless the server is stopping, the handler holds its answer for up to 100 × 20 ms = 2 s, far
  // beyond the 200 ms the caller grants. Watching Stopping() lets it end early.
  server.Routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    for (int i = 0; i < 100 && !server.Stopping(); ++i) std::this_thread::sleep_for(20ms);
    res.set_content("late", "text/plain");
  });
  ASSERT_TRUE(server.Start());

  EXPECT_TRUE(platform::WebAnswers(server.Origin() + "/ok", 1s));
  EXPECT_FALSE(platform::WebAnswers(server.Origin() + "/missing", 1s));  // 404
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::WebAnswers(server.Origin() + "/slow", 200ms));
  // The bound lies between the 200 ms timeout and the handler's 2 s, so a call that sat out the
  // whole answer would fail here, while a slow machine still has room.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms) << "the timeout was not kept";
  server.Stop();
  EXPECT_FALSE(platform::WebAnswers(server.Origin() + "/ok", 1s));  // refused
}

// Waiting for a companion that does not answer yet is asking and pausing in turn: through the
// pauses too the windows' loop runs, and the program is held as during a fetch.
TEST_F(WebAnswers, WaitingForACompanionHoldsTheProgramAndKeepsTheWindowsLive) {
  std::string problem;
  ASSERT_TRUE(platform::StartCompanion("/bin/sleep", {"30"}, problem)) << problem;
  TimerWindow window;
  int ticks = 0;
  window.tmrTick.Timer = [&] { ++ticks; };
  window.tmrTick.SetInterval(10);
  window.Load();
  std::vector<std::string> heard;
  QMetaObject::invokeMethod(
      qApp, [&] { heard.push_back("loop ran"); }, Qt::QueuedConnection);

  // Not a web address: each question fails at once, without a loop of its own.
  EXPECT_FALSE(platform::AwaitCompanion("not a web address", 300ms));
  heard.push_back("wait over");
  EXPECT_EQ(ticks, 0) << "the program was entered during the wait";
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"loop ran", "wait over"}));
  platform::desktop::EndCompanionAtOnce();
}

TEST(StartCompanion, WhatCannotRunIsRefusedWithAReason) {
  testsupport::TempFolder folder("companion");
  // A file created by a stream gets no execute permission, whatever the umask, so the path exists
  // but cannot be run.
  std::ofstream(folder / "not-executable") << "#!/bin/sh\n";
  std::string problem;

  EXPECT_FALSE(platform::StartCompanion((folder / "none").string(), {}, problem));
  EXPECT_NE(problem.find("No such file"), std::string::npos) << problem;
  // Emptied before each further attempt, so that a reason left from the last one cannot satisfy
  // the next check.
  problem.clear();
  EXPECT_FALSE(platform::StartCompanion((folder / "not-executable").string(), {}, problem));
  EXPECT_FALSE(problem.empty());
  problem.clear();
  EXPECT_FALSE(platform::StartCompanion("sh", {}, problem));  // never looked up in PATH
  EXPECT_FALSE(problem.empty());
}

TEST(StartCompanion, RunsWithItsArgumentsInTheRootFolder) {
  testsupport::TempFolder folder("companion");
  const fs::path out = folder / "out";
  std::string problem;
  // After -c and the script, "sh" becomes $0, the file $1 and "two words" $2. The space shows
  // whether an argument arrives whole.
  ASSERT_TRUE(platform::StartCompanion(
      "/bin/sh", {"-c", "pwd > \"$1\"; echo \"$2\" >> \"$1\"", "sh", out.string(), "two words"},
      problem))
      << problem;
  std::string text;
  // Up to 250 × 20 ms = 5 s. A file not there yet reads as empty, and waiting for the last word
  // and its newline avoids judging a half-written one.
  for (int i = 0; i < 250; ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(out);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.find("words\n") != std::string::npos) break;
  }
  EXPECT_EQ(text, "/\ntwo words\n");
  // Once it has ended, waiting for it asks once and gives up at once.
  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::AwaitCompanion("http://127.0.0.1:9/none", 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}
