// The desktop's player controls for real: the widget on a private Xvfb display and a private
// session bus, driven with playerctl and dbus-send as a desktop's media keys would drive it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Files.h"
#include "tests/songs/SongsSupport.h"
#include "tests/songs/StandInYtDlp.h"
#include "tests/support/DisplaySuite.h"
#include "tests/support/HttpServer.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wav.h"
#include "tests/support/Widget.h"
#include "tests/support/XServer.h"

// X headers last: their macros (None, Bool, Status) clash with GoogleTest's names.
#include "tests/support/DeviceInput.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::Process;

namespace {

std::string ReadText(const fs::path& file) {
  return platform::ReadWholeFile(file).value_or("");
}

class MediaKeysDesktopTest : public testsupport::DisplaySuite<> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_->Ok()) << "Xvfb did not start";
    fs::create_directories(home_.Path() / "run");
    fs::permissions(home_.Path() / "run", fs::perms::owner_all);
    fs::create_directories(appdata_ / "Vindaro");
    // "long" plays in real time for thirty seconds; "short" is over at once.
    service_.Routes().Get(
        "/feeds/api/videos", [this](const httplib::Request& req, httplib::Response& res) {
          const std::string q = req.get_param_value("q");
          {
            std::lock_guard lock(mutex_);
            queries_.push_back(q);
          }
          const bool isLong = q.rfind("long", 0) == 0;
          const std::string id = isLong ? "long" : "short";
          // Only the long one's answer tells by whom and how long.
          const std::string details = isLong ? "<author><name>Tone &amp; Co</name></author>"
                                               "<yt:duration seconds='30'/>"
                                             : "";
          res.set_content("<feed><link href='http://videos.test/watch?v=" + id +
                              "&amp;feature=x'/>\r\n<entry><title>Tone " + id + "</title>" +
                              details + "</entry></feed>\r\n",
                          "application/atom+xml");
        });
    service_.Routes().Get(R"(/v/short(&.*)?)", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(testsupport::SineWav(440, 0.5), "audio/wav");
    });
    testsupport::ServeToneInRealTime(service_, R"(/v/long(&.*)?)", 30);
    ASSERT_TRUE(service_.Start());
    testsupport::WriteWebConfig(appdata_, service_.Origin(), "videos.test");
    std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary) << "long\r\nshort\r\n";
  }
  void TearDown() override {
    widget_.reset();
    fakeDesktop_.Kill();
    bus_.Kill();
    service_.Stop();
  }

  // A session bus of our own; false when none could be started.
  bool StartBus() {
    bus_ = testsupport::StartSessionBus(busAddress_);
    return !busAddress_.empty();
  }
  // The sound goes to sound.wav unless `output` names an mpv output ("null": in real time,
  // nowhere).
  std::string StartWidget(const std::string& busAddress, const std::string& output = "") {
    widget_.emplace(
        *x_,
        testsupport::WidgetOptions{
            .home = home_.Path(),
            .appdata = appdata_,
            .env = {{"DBUS_SESSION_BUS_ADDRESS", busAddress},
                    {"VINDARO_AUDIO_OUTPUT",
                     output.empty() ? "pcm:" + (home_.Path() / "sound.wav").string() : output}}});
    return widget_->WaitForWindow();
  }
  // The stand-in desktop's services on our bus (fake-desktop), recording to `record`.
  bool StartFakeDesktop(const fs::path& record) {
    fakeDesktop_ = Process::Start({FAKE_DESKTOP, record.string()},
                                  {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
    return Eventually([&] { return fs::exists(record); }, 10s);
  }
  // Where the song is, in seconds, as the desktop reads it; negative when playerctl tells none.
  double Position() {
    const std::string text = Playerctl({"position"});
    try {
      return text.empty() ? -1 : std::stod(text);
    } catch (const std::exception&) {
      return -1;
    }
  }
  std::string PlayerProperty(const std::string& name) {
    return testsupport::Run(
               {"dbus-send", "--session", "--print-reply", "--dest=org.mpris.MediaPlayer2.vindaro",
                "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                "string:org.mpris.MediaPlayer2.Player", "string:" + name},
               {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}})
        .out;
  }
  // playerctl on our bus, its output without the line end.
  std::string Playerctl(std::vector<std::string> args) {
    args.insert(args.begin(), {"playerctl", "-p", "vindaro"});
    auto out = testsupport::Run(args, {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Waits until playerctl's answer to `args` is `wanted`; the last answer.
  std::string AwaitPlayerctl(const std::vector<std::string>& args, const std::string& wanted,
                             std::chrono::milliseconds limit = 15s) {
    std::string got;
    for (const auto until = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < until;) {
      if ((got = Playerctl(args)) == wanted) break;
      std::this_thread::sleep_for(100ms);
    }
    return got;
  }
  std::vector<std::string> Queries() {
    std::lock_guard lock(mutex_);
    return queries_;
  }
  std::string Metadata() {
    return Playerctl({"metadata", "--format",
                      "{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}"});
  }

  testsupport::TempFolder home_{"mpris"};
  fs::path appdata_ = home_.Path() / "appdata";
  testsupport::HttpServer service_;
  std::mutex mutex_;
  std::vector<std::string> queries_;
  Process bus_;
  Process fakeDesktop_;
  std::string busAddress_;
  std::optional<testsupport::Widget> widget_;
};

TEST_F(MediaKeysDesktopTest, RemoteControlsPlayStopSkipAndSeeTheSongEnd) {
  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  ASSERT_FALSE(StartWidget(busAddress_).empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");

  const auto root =
      testsupport::Run({"dbus-send", "--session", "--print-reply",
                        "--dest=org.mpris.MediaPlayer2.vindaro", "/org/mpris/MediaPlayer2",
                        "org.freedesktop.DBus.Properties.GetAll", "string:org.mpris.MediaPlayer2"},
                       {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
  EXPECT_NE(root.out.find("string \"Vindaro\""), std::string::npos) << root.out;
  EXPECT_NE(root.out.find("string \"vindaro\""), std::string::npos) << root.out;

  // Play-pause plays the field's text (the newest history entry) ...
  Playerctl({"play-pause"});
  EXPECT_EQ(AwaitPlayerctl({"status"}, "Playing"), "Playing");
  EXPECT_EQ(Queries(), std::vector<std::string>{"long -vevo"});
  // playerctl quotes an object path, not a string: the track id is a path, as MPRIS wants.
  EXPECT_EQ(Metadata(), "'/org/vindaro/track/1'|Tone long|Tone & Co|30000000");

  // ... stop stops it, and a second stop changes nothing.
  Playerctl({"stop"});
  EXPECT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  Playerctl({"stop"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Queries().size(), 1u);

  // Next plays the older entry; it is over at once, and the widget says so.
  Playerctl({"next"});
  for (int i = 0; i < 100 && Queries().size() < 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Queries(), (std::vector<std::string>{"long -vevo", "short -vevo"}));
  EXPECT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  EXPECT_EQ(Metadata(), "'/org/vindaro/track/2'|Tone short||");
  EXPECT_TRUE(widget_->Running());
}

// Key bindings often send their calls without waiting for a reply: they act all the same.
TEST_F(MediaKeysDesktopTest, CallsSentWithoutAReplyAct) {
  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  ASSERT_FALSE(StartWidget(busAddress_).empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  const auto send = [&](const std::string& method) {
    return testsupport::Run({"dbus-send", "--session", "--type=method_call",
                             "--dest=org.mpris.MediaPlayer2.vindaro", "/org/mpris/MediaPlayer2",
                             "org.mpris.MediaPlayer2.Player." + method},
                            {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}})
        .exitCode;
  };
  ASSERT_EQ(send("PlayPause"), 0);
  EXPECT_EQ(AwaitPlayerctl({"status"}, "Playing"), "Playing");
  ASSERT_EQ(send("Next"), 0);
  EXPECT_TRUE(Eventually([&] { return Queries().size() == 2; }, 15s));
  EXPECT_EQ(Queries(), (std::vector<std::string>{"long -vevo", "short -vevo"}));
}

// A follower hears each change as it happens (PropertiesChanged), not only when it asks.
TEST_F(MediaKeysDesktopTest, StatusChangesAreAnnounced) {
  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  ASSERT_FALSE(StartWidget(busAddress_).empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");

  // The follower prints the status it finds, then each change it hears of.
  const fs::path printed = home_.Path() / "followed";
  Process follower =
      Process::Start({"playerctl", "-p", "vindaro", "--follow", "status"},
                     {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}, -1, {}, printed.string());
  const auto followed = [&] { return ReadText(printed); };
  ASSERT_TRUE(Eventually([&] { return followed() == "Stopped\n"; }, 10s)) << followed();
  Playerctl({"play"});
  EXPECT_TRUE(Eventually([&] { return followed() == "Stopped\nPlaying\n"; }, 10s)) << followed();
  Playerctl({"pause"});
  Eventually([&] { return followed() == "Stopped\nPlaying\nStopped\n"; }, 10s);
  follower.Kill();

  EXPECT_EQ(followed(), "Stopped\nPlaying\nStopped\n");
}

// A busy machine hands the widget a click on stop late: the pointer's way onto the button, the
// press and the release all come while the widget gets no time (held still by SIGSTOP). The
// click is neither lost nor replaced by another: once the widget runs, the sound stops.
TEST_F(MediaKeysDesktopTest, AStopClickHandledLateStillStopsTheSound) {
  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  const std::string window = StartWidget(busAddress_);
  ASSERT_FALSE(window.empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  const auto g = x_->GeometryOf(window);
  testsupport::DeviceInput hand(x_->Display());
  ASSERT_TRUE(hand.Ok()) << "no XTest on the display";
  const fs::path sound = home_.Path() / "sound.wav";
  const auto bytes = [&] {
    std::error_code ignored;
    const auto size = fs::file_size(sound, ignored);
    return ignored ? 0 : size;
  };
  // Whether the player's output grows over half a second.
  const auto grows = [&] {
    const auto before = bytes();
    std::this_thread::sleep_for(500ms);
    return bytes() > before;
  };

  for (int round = 0; round < 3; ++round) {
    hand.Move(g.x + 60, g.y + 32);
    Playerctl({"play"});
    ASSERT_EQ(AwaitPlayerctl({"status"}, "Playing"), "Playing") << "round " << round;
    // The stream comes in real time: the sound is on while the file grows.
    ASSERT_TRUE(Eventually(grows, 15s, 0ms)) << "round " << round;

    widget_->Signal(SIGSTOP);
    for (int x = 60; x <= 174; x += 19) hand.Move(g.x + x, g.y + 30);  // to the stop button
    hand.Click(1);
    std::this_thread::sleep_for(300ms);  // the widget misses its turns for a while
    widget_->Signal(SIGCONT);

    EXPECT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped") << "round " << round;
    // The sound stops for good: the file no longer grows.
    EXPECT_TRUE(Eventually([&] { return !grows(); }, 15s, 0ms))
        << "the sound went on after the click, round " << round;
  }
  EXPECT_EQ(Queries().size(), 3u) << "the click played instead of stopping";
}

TEST_F(MediaKeysDesktopTest, WithoutASessionBusTheWidgetPlaysAsBefore) {
  const std::string window = StartWidget("unix:path=/nonexistent");
  ASSERT_FALSE(window.empty());
  const auto g = x_->GeometryOf(window);
  testsupport::Run({"xdotool", "mousemove", std::to_string(g.x + 60), std::to_string(g.y + 32),
                    "click", "1", "key", "Return"},
                   {{"DISPLAY", x_->Display()}});
  testsupport::Sound heard;
  for (int i = 0; i < 100 && heard.Seconds() < 0.5; ++i) {
    std::this_thread::sleep_for(100ms);
    heard = testsupport::ReadWav((home_.Path() / "sound.wav").string());
  }
  EXPECT_GE(heard.Seconds(), 0.5);
  EXPECT_EQ(Queries(), std::vector<std::string>{"long -vevo"});
  EXPECT_EQ(x_->VisibleWindows("Vindaro").size(), 1u) << "a message box came up";
  EXPECT_TRUE(widget_->Running());
}

// What the desktop shows of a song from the real song service: title, artist, length, a
// picture that answers as an image, the position as it plays; and the desktop moves the sound.
// A library song (its length from the file, its cover from its tags) and an online one (through
// the stand-in yt-dlp: its length from the answer, its thumbnail fetched by the service).
TEST_F(MediaKeysDesktopTest, SongsShowLengthPositionAndArtAndTheDesktopMovesThem) {
  testsupport::TempFolder library("mpris-library");
  songstest::MakeSong(library / "copper.flac", {"Copper Sky", "Ana Vale", "Metals"}, 440, 40.0);
  ASSERT_TRUE(songstest::EmbedPicture(library / "copper.flac", songstest::TinyPng()));
  songstest::MakeSong(library / "other.wav", {"Blue Harbour", "Quayside", ""});
  // The online song: a stream host that asks for yt-dlp's headers, and a picture host.
  constexpr const char* kId = "Zb7-_q0cRsX";
  songstest::StreamServer stream(testsupport::SineWav(660, 40.0));
  ASSERT_TRUE(stream.Ok());
  testsupport::HttpServer pictures;
  pictures.Routes().Get("/thumb.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(songstest::TinyPng(), "image/png");
  });
  ASSERT_TRUE(pictures.Start());
  testsupport::TempFolder bin("mpris-bin");
  songstest::StandInYtDlp standIn(bin.Path());
  std::string answer = songstest::CannedAnswer(kId, "Zebra Crossing", stream.Url(), "wav",
                                               pictures.Origin() + "/thumb.png");
  const auto duration = answer.find("\"duration\": 2,");
  ASSERT_NE(duration, std::string::npos);
  answer.replace(duration, 14, "\"duration\": 40,");
  standIn.Answer(answer);
  testsupport::TempFolder cache("mpris-cache");
  songstest::SongsProcess service(
      library.Path(), {"--yt-dlp", standIn.Program().string(), "--cache", cache.Path().string()});
  ASSERT_TRUE(service.Ok());
  testsupport::WriteWebConfig(appdata_, service.Origin(), service.Domain());
  // Online searches allowed, as once the user said yes.
  std::ofstream(appdata_ / "Vindaro" / "options.cfg", std::ios::binary)
      << "[AUH]=0\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=10\r\n[ONL]=1\r\n[NTF]=1\r\n";
  std::ofstream(appdata_ / "Vindaro" / "playlist.txt", std::ios::binary)
      << "copper sky\r\nzebra crossing\r\n";

  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  ASSERT_FALSE(StartWidget(busAddress_, "null").empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  // Followers of the position hear where each seek took the sound (Seeked).
  const fs::path seeked = home_.Path() / "seeked";
  Process monitor =
      Process::Start({"stdbuf", "-oL", "dbus-monitor", "--session",
                      "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked'"},
                     {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}, -1, {}, seeked.string());
  ASSERT_TRUE(Eventually([&] { return !ReadText(seeked).empty(); }, 10s));  // it listens

  const struct {
    const char* name;
    const char* key;  // plays the field's entry, then the next one
    std::string details;
  } songs[] = {{"library", "play", "Copper Sky|Ana Vale|40000000"},
               {"online", "next", "Zebra Crossing|Stand-in Channel|40000000"}};
  for (const auto& song : songs) {
    SCOPED_TRACE(song.name);
    Playerctl({song.key});
    ASSERT_EQ(AwaitPlayerctl(
                  {"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{mpris:length}}"},
                  song.details),
              song.details);
    ASSERT_EQ(AwaitPlayerctl({"status"}, "Playing"), "Playing");

    // The picture is the service's, and answers as the image it is.
    const std::string art = Playerctl({"metadata", "mpris:artUrl"});
    ASSERT_TRUE(art.starts_with(service.Origin() + "/art?v=")) << art;
    const auto picture = service.Get(art.substr(service.Origin().size()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(picture->body, songstest::TinyPng());

    // The position moves as the song plays (in real time here).
    ASSERT_TRUE(Eventually([&] { return Position() > 0.3; }, 15s)) << Position();
    const double before = Position();
    EXPECT_TRUE(Eventually([&] { return Position() > before + 0.5; }, 15s)) << Position();
    EXPECT_NE(PlayerProperty("CanSeek").find("boolean true"), std::string::npos);

    // A place in the song (SetPosition), then back from there (Seek): the sound goes there.
    Playerctl({"position", "25"});
    EXPECT_TRUE(Eventually([&] { return Position() >= 25 && Position() < 32; }, 15s)) << Position();
    EXPECT_TRUE(Eventually(
        [&] { return ReadText(seeked).find("int64 25000000") != std::string::npos; }, 10s))
        << ReadText(seeked);
    fs::resize_file(seeked, 0);
    Playerctl({"position", "10-"});
    EXPECT_TRUE(Eventually([&] { return Position() >= 15 && Position() < 22; }, 15s)) << Position();
    // Past the song's end is refused: the sound stays where it is.
    Playerctl({"position", "400"});
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(Position(), 30);
    EXPECT_EQ(Playerctl({"status"}), "Playing");
  }
  monitor.Kill();
  Playerctl({"stop"});
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  EXPECT_NE(PlayerProperty("CanSeek").find("boolean false"), std::string::npos);
  EXPECT_TRUE(widget_->Running());
}

// When a song starts, the desktop's notification service hears its name (here a stand-in on
// the private bus); the next song takes the first one's place. Without a service, nothing
// stands in the way (the suite's other cases have none).
TEST_F(MediaKeysDesktopTest, ANotificationNamesEachSongAsItStarts) {
  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  const fs::path record = home_.Path() / "desktop.txt";
  ASSERT_TRUE(StartFakeDesktop(record));
  ASSERT_FALSE(StartWidget(busAddress_).empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  Playerctl({"play"});
  EXPECT_TRUE(
      Eventually([&] { return ReadText(record) == "notify|Vindaro|0|Tone long|Tone & Co\n"; }, 10s))
      << ReadText(record);
  Playerctl({"next"});
  EXPECT_TRUE(Eventually(
      [&] {
        return ReadText(record) ==
               "notify|Vindaro|0|Tone long|Tone & Co\nnotify|Vindaro|1|Tone short|\n";
      },
      10s))
      << ReadText(record);
}

// [NTF]=0 in options.cfg: songs play, and no notification is asked for.
TEST_F(MediaKeysDesktopTest, TheSwitchInTheOptionsTurnsNotificationsOff) {
  std::ofstream(appdata_ / "Vindaro" / "options.cfg", std::ios::binary)
      << "[AUH]=0\r\n[SOT]=1\r\n[WSU]=0\r\n[PLH]=10\r\n[NTF]=0\r\n";
  ASSERT_TRUE(StartBus()) << "dbus-daemon did not start";
  const fs::path record = home_.Path() / "desktop.txt";
  ASSERT_TRUE(StartFakeDesktop(record));
  ASSERT_FALSE(StartWidget(busAddress_).empty());
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Stopped"), "Stopped");
  Playerctl({"play"});
  ASSERT_EQ(AwaitPlayerctl({"status"}, "Playing"), "Playing");
  // A call to the stand-in after the widget said it plays: had the widget asked for a
  // notification as the song started, the stand-in would have had that call first.
  const auto asked = testsupport::Run(
      {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.Notifications",
       "/org/freedesktop/Notifications", "org.freedesktop.Notifications.GetServerInformation"},
      {{"DBUS_SESSION_BUS_ADDRESS", busAddress_}});
  ASSERT_EQ(asked.exitCode, 0) << asked.out;
  EXPECT_EQ(ReadText(record), "");
  EXPECT_NE(ReadText(appdata_ / "Vindaro" / "options.cfg").find("[NTF]=0"), std::string::npos);
}

}  // namespace
