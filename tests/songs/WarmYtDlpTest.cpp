// The warm yt-dlp: the real vindaro-songs over stand-in yt-dlp programs whose module is a
// stand-in named yt_dlp. Searches loaded as a module run in one process that stays; what
// cannot be loaded so runs as a process per search; a hung warm one is killed at the
// time-out, and the next search still plays.
#include <gtest/gtest.h>

#include <future>
#include <list>

#include "songs/online/WarmYtDlp.h"
#include "songs/online/YtDlp.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/Wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using songstest::Entries;
using songstest::SongsProcess;
using songstest::StandInYtDlp;
using songstest::TempFolder;

namespace {

constexpr const char* kId = "Zb7-_q0cRsX";

TEST(WarmHeadTest, TellsWhichProgramsLoadAsAModule) {
  const struct {
    std::string head;
    bool python;
    const char* interpreter;
    const char* flag;
    bool zip;
  } cases[] = {
      {"#!/usr/bin/python3\n# -*- coding: utf-8 -*-\nimport re\n", true, "/usr/bin/python3", "",
       false},
      {"#!/home/u/.local/pipx/venvs/yt-dlp/bin/python\nimport sys\n", true,
       "/home/u/.local/pipx/venvs/yt-dlp/bin/python", "", false},
      {std::string("#!/usr/bin/env python3\nPK\x03\x04\x14\0", 29), true, "python3", "", true},
      {"#!/usr/bin/python3.11 -s\r\nimport sys\n", true, "/usr/bin/python3.11", "-s", false},
      {"#! /usr/bin/python3\nimport sys\n", true, "/usr/bin/python3", "", false},
      {"\x7f"
       "ELF\x02\x01\x01",
       false, "", "", false},  // a frozen one-file build
      {"#!/bin/sh\nexec python3 -m yt_dlp \"$@\"\n", false, "", "", false},
      {"#!/usr/bin/env -S python3 -X utf8\n", false, "", "", false},  // env's own options
      {"#!/usr/bin/python3 -c 'import os'\n", false, "", "", false},
      {"#!/usr/bin/python3 -m\n", false, "", "", false},  // a switch that takes a value
      {"#!/usr/bin/pythonista\n", false, "", "", false},
      {"#!/usr/bin/python3", false, "", "", false},  // no end to the line
      {"import yt_dlp\n", false, "", "", false},
  };
  for (const auto& c : cases) {
    const songs::WarmHead head = songs::ReadWarmHead(c.head);
    SCOPED_TRACE(c.head.substr(0, c.head.find('\n')));
    EXPECT_EQ(head.python, c.python);
    EXPECT_EQ(head.interpreter, c.interpreter);
    EXPECT_EQ(head.flag, c.flag);
    EXPECT_EQ(head.zip, c.zip);
    EXPECT_EQ(head.why.empty(), c.python) << head.why;
  }
}

// The JavaScript runtime the service found on this machine and passed, if any.
std::vector<std::string> Runtime(const std::vector<std::string>& run) {
  if (const auto at = std::find(run.begin(), run.end(), "--js-runtimes");
      at != run.end() && at + 1 != run.end())
    return {*at, *(at + 1)};
  return {};
}

class WarmYtDlpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    songstest::MakeSong(library_ / "1.wav", {"Blue Harbour", "Quayside", "Tides"});
    ASSERT_TRUE(stream_.Ok());
  }
  // The service's arguments, with a cache of its own: no search is answered from another's.
  std::vector<std::string> Args(const StandInYtDlp& standIn, std::vector<std::string> extra = {}) {
    standIn.Answer(songstest::CannedAnswer(kId, "Zebra Crossing", stream_.Url()));
    caches_.emplace_back("warm-cache");
    std::vector<std::string> args = {"--yt-dlp", standIn.Program().string(), "--cache",
                                     caches_.back().Path().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Searches `text` online and plays what it found: the whole song, relayed.
  void SearchAndPlay(const SongsProcess& service, const std::string& text) {
    const std::string feed = service.SearchOnline(text);
    const auto found = Entries(feed);
    ASSERT_EQ(found.size(), 1u) << text << "\n" << feed;
    EXPECT_EQ(found.front().id, kId);
    const auto heard = service.Get(std::string("/v/") + kId + "&autoplay=1");
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->status, 200);
    EXPECT_EQ(heard->body, audio_);
  }

  TempFolder library_{"warm-library"};
  std::list<TempFolder> caches_;
  TempFolder bin_{"warm-bin"};
  std::string audio_ = testsupport::SineWav(660, 0.3);
  songstest::StreamServer stream_{audio_};
};

TEST_F(WarmYtDlpTest, AModuleRunsEverySearchInOneProcessWithTheArgumentsOfAProcess) {
  for (const auto kind :
       {StandInYtDlp::Kind::kDebian, StandInYtDlp::Kind::kZip, StandInYtDlp::Kind::kPip}) {
    SCOPED_TRACE(static_cast<int>(kind));
    TempFolder folder("warm-stand-in");
    const StandInYtDlp standIn(folder.Path(), kind);
    SongsProcess service(library_.Path(), Args(standIn));
    ASSERT_TRUE(service.Ok());
    SearchAndPlay(service, "zebra+crossing");
    SearchAndPlay(service, "zebra+stripes");
    const auto runs = standIn.Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(standIn.RunPids().size(), 1u) << "the searches did not share one warm yt-dlp";
    // What a process is given, the program's name left out, and the search flat: the stream
    // the answer named is played, no second run was needed.
    for (const auto& run : runs) {
      auto options = Runtime(run);
      options.push_back("--flat-playlist");
      auto expected = songs::SearchArguments("yt-dlp", run.back().substr(10), options);
      expected.erase(expected.begin());
      EXPECT_EQ(run, expected);
    }
    // The service's end takes it along.
    const pid_t warm = *standIn.RunPids().begin();
    EXPECT_EQ(service.Stop(), 0);
    EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(warm); }, 10s));
  }
}

TEST_F(WarmYtDlpTest, WhatCannotBeLoadedAsAModuleRunsAProcessPerSearch) {
  TempFolder scriptFolder("warm-script"), otherFolder("warm-other");
  const StandInYtDlp script(scriptFolder.Path());  // a shell script
  const StandInYtDlp other(otherFolder.Path(), StandInYtDlp::Kind::kDebian);
  other.ModuleVersion("2020.01.01");  // the module loaded is not the program's
  for (const StandInYtDlp* standIn : {&script, &other}) {
    SCOPED_TRACE(standIn->Program().string());
    SongsProcess service(library_.Path(), Args(*standIn));
    ASSERT_TRUE(service.Ok());
    SearchAndPlay(service, "zebra+crossing");
    SearchAndPlay(service, "zebra+stripes");
    EXPECT_EQ(standIn->Runs().size(), 2u);
    EXPECT_EQ(standIn->RunPids().size(), 2u) << "not a process per search";
  }
}

TEST_F(WarmYtDlpTest, AHungWarmYtDlpIsKilledAtTheTimeOutAndTheNextSearchPlays) {
  const StandInYtDlp standIn(bin_.Path(), StandInYtDlp::Kind::kDebian);
  SongsProcess service(library_.Path(), Args(standIn, {"--yt-dlp-timeout", "4000"}));
  ASSERT_TRUE(service.Ok());
  SearchAndPlay(service, "zebra+crossing");
  const pid_t warm = *standIn.RunPids().begin();

  const std::string answer = service.SearchOnline("hang+on");
  EXPECT_TRUE(Entries(answer).empty()) << answer;
  const auto problem = songstest::ProblemOf(answer);
  ASSERT_TRUE(problem) << answer;
  EXPECT_EQ(problem->cause, "timed-out");
  ASSERT_EQ(standIn.Pid("hung"), warm) << "the hang was not in the warm yt-dlp";
  // Killed with what it started.
  EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(warm); }, 10s));
  ASSERT_TRUE(standIn.Pid("sleep"));
  EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(*standIn.Pid("sleep")); }, 10s));

  // A new warm one answers the next searches.
  SearchAndPlay(service, "zebra+stripes");
  SearchAndPlay(service, "zebra+again");
  const auto pids = standIn.RunPids();
  EXPECT_EQ(pids.size(), 2u) << "the searches after the hang did not share a warm yt-dlp";
  EXPECT_EQ(standIn.Runs().size(), 4u);
}

TEST_F(WarmYtDlpTest, AnIdleWarmYtDlpEndsAndTheNextSearchStartsOneAnew) {
  const StandInYtDlp standIn(bin_.Path(), StandInYtDlp::Kind::kZip);
  songstest::ScopedEnv idle("VINDARO_SONGS_TEST_WARM_IDLE", "1");
  SongsProcess service(library_.Path(), Args(standIn));
  ASSERT_TRUE(service.Ok());
  SearchAndPlay(service, "zebra+crossing");
  const pid_t first = *standIn.RunPids().begin();
  EXPECT_TRUE(testsupport::Eventually([&] { return songstest::Gone(first); }, 20s))
      << "the idle warm yt-dlp was not let go";
  SearchAndPlay(service, "zebra+stripes");
  const auto pids = standIn.RunPids();
  EXPECT_EQ(pids.size(), 2u);
  EXPECT_EQ(standIn.Runs().size(), 2u);
}

TEST_F(WarmYtDlpTest, TheSearchIsAnsweredOnceTheVideoIsKnownWhileItsStreamIsResolved) {
  const StandInYtDlp standIn(bin_.Path(), StandInYtDlp::Kind::kDebian);
  SongsProcess service(library_.Path(), Args(standIn));
  ASSERT_TRUE(service.Ok());
  standIn.FlatAnswer(songstest::FlatAnswer(kId, "Zebra Crossing"));
  standIn.HoldResolves(true);

  const std::string feed = service.SearchOnline("zebra+crossing");
  const auto found = Entries(feed);
  ASSERT_EQ(found.size(), 1u) << feed;
  EXPECT_EQ(found.front().id, kId);
  EXPECT_EQ(found.front().title, "Zebra Crossing");
  EXPECT_EQ(found.front().author, "Stand-in Channel");
  // Answered, and the stream's resolve is out, held.
  ASSERT_TRUE(testsupport::Eventually([&] { return standIn.Runs().size() == 2; }, 20s));

  // The player's request waits for that resolve instead of asking anew.
  auto heard = std::async(std::launch::async,
                          [&] { return service.Get(std::string("/v/") + kId + "&autoplay=1"); });
  standIn.HoldResolves(false);
  const auto whole = heard.get();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, audio_);
  const auto runs = standIn.Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(standIn.RunPids().size(), 1u);
  const auto resolve = std::find_if(runs.begin(), runs.end(), [](const auto& run) {
    return run.back() == std::string(songs::kVideoSiteOrigin) + "/watch?v=" + kId;
  });
  ASSERT_NE(resolve, runs.end());
  auto expected = songs::ResolveArguments("yt-dlp", kId, Runtime(*resolve));
  expected.erase(expected.begin());
  EXPECT_EQ(*resolve, expected);
}

}  // namespace
