// DownloadFile over the real fetch, against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>

#include "platform/Background.h"
#include "platform/Control.h"
#include "platform/Files.h"
#include "platform/Form.h"
#include "platform/common/Backend.h"
#include "platform/desktop/peers/Qt.h"
#include "platform/desktop/services/Download.h"
#include "search/mdlDownload.h"
#include "tests/desktop/TimerWindow.h"
#include "tests/platform/TestDialog.h"
#include "tests/support/HttpServer.h"
#include "tests/support/OffscreenSession.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mdlDownload::DownloadFile;
using platform::True;

namespace {

std::string Read(const fs::path& p) {
  // A read that yields no value gives the fallback instead of throwing, so tests that care whether
  // the file is there ask fs::exists.
  return platform::ReadWholeFile(p).value_or("");
}

// The fetch runs on the session's network stack, as in the widget.
class FetchTest : public testsupport::OffscreenSessionTest {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<testsupport::TempFolder>("fetch");
    dir_ = folder_->Path();
    file_ = dir_ / "gdata.xml.dat";
    saved_ = platform::desktop::Limits();

    auto& r = server_.Routes();
    r.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      target_ = req.target;
      res.set_content("<feed>hello</feed>\r\n", "application/atom+xml");
    });
    r.Get("/feeds/api/videos", [this](const httplib::Request& req, httplib::Response& res) {
      ++hits_;
      target_ = req.target;
      res.set_content("q=" + req.get_param_value("q"), "text/plain");
    });
    r.Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    r.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_redirect("/ok");
    });
    // Hands out a cookie and tells which one it was sent.
    r.Get("/cookie", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", "seen=1; Path=/");
      res.set_content("cookie: '" + req.get_header_value("Cookie") + "'", "text/plain");
    });
    r.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    r.Get("/round",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/round"); });
    r.Get("/huge", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(std::string((16u << 20) + 1, 'x'), "application/octet-stream");
    });
    r.Get("/limit", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(std::string(16u << 20, 'x'), "application/octet-stream");
    });
    r.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      for (int i = 0; i < 100 && !server_.Stopping(); ++i) std::this_thread::sleep_for(50ms);
      res.set_content("too late", "text/plain");
    });
    // The first part of an answer, then nothing until the server stops.
    r.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
        sink.write("the first part", 14);
        while (!server_.Stopping()) std::this_thread::sleep_for(20ms);
        return false;
      });
    });
    // Answered once the test lets it (answerWhen_); given up on after a while, so that a
    // test whose condition never comes fails instead of hanging.
    r.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      const auto limit = std::chrono::steady_clock::now() + 20s;
      while (!answerWhen_() && !server_.Stopping() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(5ms);
      res.set_content(answerWhen_() ? "late answer" : "given up", "text/plain");
    });
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    server_.Stop();
    platform::desktop::Limits() = saved_;
    folder_.reset();
  }
  // Nothing but the target file may be left in the folder: no temporary names.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    return names;
  }

  testsupport::HttpServer server_;
  std::atomic<int> hits_{0};
  std::string target_;
  std::unique_ptr<testsupport::TempFolder> folder_;
  fs::path dir_;
  fs::path file_;
  platform::desktop::DownloadLimits saved_;
  std::function<bool()> answerWhen_ = [] { return true; };
};

// A fetch made on the windows' thread, as a search makes it; its body.
std::string FetchHeld(const std::string& origin) {
  std::string body;
  const bool ok = platform::backend::Fetch(origin + "/held", [&](std::string_view bytes) {
    body += bytes;
    return true;
  });
  return ok ? body : "(failed)";
}

TEST_F(FetchTest, SuccessStoresTheBody) {
  EXPECT_EQ(DownloadFile(server_.Origin() + "/ok", file_, True), True);
  EXPECT_EQ(Read(file_), "<feed>hello</feed>\r\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"gdata.xml.dat"});
}

TEST_F(FetchTest, RedirectIsFollowed) {
  EXPECT_EQ(DownloadFile(server_.Origin() + "/moved", file_, True), True);
  EXPECT_EQ(Read(file_), "<feed>hello</feed>\r\n");
}

// Fetches one after another share the connection, never a cookie one of them was given.
TEST_F(FetchTest, NoFetchSendsTheCookieAnEarlierOneWasGiven) {
  for (const char* round : {"first", "second"}) {
    ASSERT_EQ(DownloadFile(server_.Origin() + "/cookie", file_, True), True) << round;
    EXPECT_EQ(Read(file_), "cookie: ''") << round;
  }
}

// A web answer cannot send the fetch to a local file, nor round in circles for ever.
TEST_F(FetchTest, RedirectsStayOnTheWebAndEnd) {
  for (const char* path : {"/elsewhere", "/round"}) {
    EXPECT_EQ(DownloadFile(server_.Origin() + path, file_, True), platform::False) << path;
    EXPECT_FALSE(fs::exists(file_)) << path;
  }
}

TEST_F(FetchTest, LeftoverFileIsReplaced) {
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // download starts.
  std::ofstream(file_) << "stale answer from an earlier run";
  EXPECT_EQ(DownloadFile(server_.Origin() + "/ok", file_, True), True);
  EXPECT_EQ(Read(file_), "<feed>hello</feed>\r\n");
}

TEST_F(FetchTest, LeftoverIsKeptWithoutDeleteFirst) {
  std::ofstream(file_) << "kept";
  EXPECT_EQ(DownloadFile(server_.Origin() + "/ok", file_, platform::False), platform::False);
  EXPECT_EQ(Read(file_), "kept");
  // No request at all: the existing file is noticed before the network is used.
  EXPECT_EQ(hits_, 0);
}

TEST_F(FetchTest, UndeletableLeftoverMeansNoRequest) {
  // A plain file that not even root may delete.
  const fs::path undeletable = "/proc/version";
  // Guards the premise: were this not an existing file, the result below would say nothing about a
  // failed delete.
  ASSERT_TRUE(fs::is_regular_file(undeletable));
  EXPECT_EQ(DownloadFile(server_.Origin() + "/ok", undeletable, True), platform::False);
  EXPECT_EQ(hits_, 0);
}

struct FailureCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::string path;  // on the test server; empty means a port nobody listens on
};

class FetchFailure : public FetchTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FetchFailure, ReturnsFalseAndLeavesNoFile) {
  // Far below the 5 s that /hang can wait, so that case ends by the client's limit and not by a
  // late answer.
  platform::desktop::Limits().connect = 500ms;
  platform::desktop::Limits().total = 500ms;
  std::string url = server_.Origin() + GetParam().path;
  if (GetParam().path.empty()) {
    // Starting and stopping a second server yields a port that was just free and now has no
    // listener; the address is copied before the stop.
    testsupport::HttpServer closed;
    ASSERT_TRUE(closed.Start());
    url = closed.Origin() + "/ok";
    closed.Stop();
  }
  // With delete-first set, a failed fetch must not leave the old answer to be mistaken for a new
  // one.
  std::ofstream(file_) << "stale";

  EXPECT_EQ(DownloadFile(url, file_, True), platform::False);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_TRUE(Files().empty());
}

// The lambda names the tests, for example
// Servers/FetchFailure.ReturnsFalseAndLeavesNoFile/refused.
INSTANTIATE_TEST_SUITE_P(Servers, FetchFailure,
                         ::testing::Values(FailureCase{"not_found", "/missing"},
                                           FailureCase{"refused", ""},
                                           FailureCase{"never_answers", "/hang"},
                                           FailureCase{"over_16_MiB", "/huge"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FetchTest, AnswerOfExactly16MiBIsStored) {
  EXPECT_EQ(DownloadFile(server_.Origin() + "/limit", file_, True), True);
  // The limit is inclusive: 16,777,216 bytes are stored, and the one more that /huge sends is
  // refused.
  EXPECT_EQ(fs::file_size(file_), 16u << 20);
}

TEST_F(FetchTest, SpacesBecomeWordSeparatorsAndAnAmpersandEndsTheParameter) {
  const std::string base = server_.Origin() + "/feeds/api/videos?max-results=1&format=5&q=";

  ASSERT_EQ(DownloadFile(base + "new order+-vevo", file_, True), True);
  // The raw target shows the space sent as a plus and the existing plus left alone; the server
  // then decodes both to spaces.
  EXPECT_EQ(target_, "/feeds/api/videos?max-results=1&format=5&q=new+order+-vevo");
  EXPECT_EQ(Read(file_), "q=new order -vevo");

  ASSERT_EQ(DownloadFile(base + "rock & roll+-vevo", file_, True), True);
  // The ampersand goes out unescaped, so q ends after "rock " and the rest counts as another
  // parameter.
  EXPECT_EQ(Read(file_), "q=rock ");
}

// The session's end stops a fetch still in flight beside the windows (and waits for it, so no
// thread uses the toolkit while it goes): what had come is not taken for an answer, and no
// fetch starts after. Run in a child process: the stop is for good.
TEST_F(FetchTest, TheSessionsEndStopsAFetchInFlightAndWaitsForIt) {
  // This style runs the test binary afresh for the child instead of only forking, as threads are
  // already running here; the child goes through SetUp and has its own server and counter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The 600 s limits rule out a timeout as the reason the fetch ends. The stop waits until hits_
  // shows that /stall was reached, and the count still being 1 at the end proves the later fetch
  // sent nothing.
  EXPECT_EXIT(
      {
        platform::desktop::Limits().connect = 600s;
        platform::desktop::Limits().total = 600s;
        std::atomic<int> result{-1};
        std::thread beside(
            [&] { result = DownloadFile(server_.Origin() + "/stall", file_, True) == True; });
        for (int i = 0; i < 600 && hits_ == 0; ++i) std::this_thread::sleep_for(50ms);
        platform::desktop::StopFetches();
        beside.join();
        const bool stored = fs::exists(file_);
        const bool later = DownloadFile(server_.Origin() + "/ok", file_, True) == True;
        std::fprintf(stderr, "result %d, file %d, later %d, requests %d\n", result.load(),
                     stored ? 1 : 0, later ? 1 : 0, hits_.load());
        std::fflush(stderr);
        ::_exit(0);  // the server's thread still answers: no teardown
      },
      ::testing::ExitedWithCode(0), "result 0, file 0, later 0, requests 1");
}

// While a search's fetch is out the windows' event loop runs, but the program's timer is as
// good as blocked: it does not tick, and afterwards it ticks once, however often it came due.
TEST_F(FetchTest, AProgramTimerWaitsForTheFetchAndThenTicksOnce) {
  TimerWindow window;
  int ticks = 0;
  window.tmrTick.Timer = [&] { ++ticks; };
  window.tmrTick.SetInterval(10);
  window.Load();
  // The loop's own timer, which no hold touches: once it has ticked three times the
  // program's, due every 10 ms, has come due again and again.
  std::atomic<int> looked{0};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++looked; });
  probe.start(30);
  answerWhen_ = [&] { return looked >= 3; };

  EXPECT_EQ(FetchHeld(server_.Origin()), "late answer");
  probe.stop();
  EXPECT_GE(looked, 3) << "the windows' loop did not run while the fetch was out";
  EXPECT_EQ(ticks, 0) << "the program was entered during the fetch";
  // What was kept is handed over from the event loop, not from inside the fetch.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ticks, 1);
}

// Work done beside the windows and a close request from outside, both come while the fetch is
// out: the program hears of them after the fetch has returned, in the order they came.
TEST_F(FetchTest, WorkBesideAndACloseRequestComeAfterTheFetchInTheirOrder) {
  TimerWindow window;
  window.Load();
  std::vector<std::string> heard;
  const platform::Listening unload =
      window.ListenToUnload([&](platform::Integer&) { heard.push_back("unload"); });
  QWidget* widget = platform::desktop::WindowOf(*platform::backend::Access::Peer(window));
  ASSERT_NE(widget, nullptr);

  // The work's result is on the windows' queue (its thread let go of the work after posting
  // it) before the fetch starts; nothing runs the loop in between.
  auto token = std::make_shared<int>(0);
  const std::weak_ptr<int> work = token;
  platform::backend::RunBeside(
      [token = std::move(token)] { return platform::Long{7}; },
      [&](platform::Long result) { heard.push_back("handed back " + std::to_string(result)); });
  token.reset();
  for (int i = 0; i < 4000 && !work.expired(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(work.expired());
  QCoreApplication::postEvent(widget, new QCloseEvent);
  // Posted last: once this ran, the loop has been past both.
  std::atomic<bool> past{false};
  QMetaObject::invokeMethod(
      qApp, [&] { past = true; }, Qt::QueuedConnection);
  answerWhen_ = [&] { return past.load(); };

  EXPECT_EQ(FetchHeld(server_.Origin()), "late answer");
  EXPECT_TRUE(past) << "the windows' loop did not run while the fetch was out";
  heard.push_back("fetch returned");
  EXPECT_TRUE(window.Loaded());
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(heard, (std::vector<std::string>{"fetch returned", "handed back 7", "unload"}));
  EXPECT_FALSE(window.Loaded());
}

// A fetch made beside the windows, by work handed out while one on the windows' thread is out,
// runs and ends meanwhile; its result waits for the windows' fetch.
TEST_F(FetchTest, AFetchBesideRunsWhileOneOnTheWindowsThreadIsOut) {
  const fs::path beside = dir_ / "beside.dat";
  std::vector<std::string> heard;
  platform::URLDownloadToFileLater(
      server_.Origin() + "/ok", beside.string(), 0ms,
      [&](platform::Long result) { heard.push_back("beside " + std::to_string(result)); });
  answerWhen_ = [&] { return fs::exists(beside); };

  EXPECT_EQ(FetchHeld(server_.Origin()), "late answer");
  heard.push_back("fetch returned");
  EXPECT_EQ(Read(beside), "<feed>hello</feed>\r\n");
  for (int i = 0; i < 4000 && heard.size() < 2; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"fetch returned", "beside 0"}));
}

// Text dragged from another program comes through the window system's messages, which the
// loop answers: dropped on a field while the fetch is out, it is not taken.
TEST_F(FetchTest, TextDroppedOnAFieldDuringTheFetchIsNotTaken) {
  TestDialog dialog;
  dialog.Show();
  QCoreApplication::processEvents();
  QLineEdit* field = nullptr;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* edit = qobject_cast<QLineEdit*>(w); edit != nullptr && edit->isVisible())
      field = edit;
  ASSERT_NE(field, nullptr);
  // As the toolkit hands on a drag from outside: the drag enters the field, then drops.
  const auto drop = [&] {
    QMimeData text;
    text.setText("42");
    QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &enter);
    QDropEvent event(QPointF(2, 2), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(field, &event);
  };
  std::atomic<bool> dropped{false};
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        drop();
        dropped = true;
      },
      Qt::QueuedConnection);
  answerWhen_ = [&] { return dropped.load(); };

  EXPECT_EQ(FetchHeld(server_.Origin()), "late answer");
  EXPECT_TRUE(dropped);
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(dialog.txtSize.Text(), "");
  // Not during a fetch, the same drop is taken.
  drop();
  EXPECT_EQ(field->text(), "42");
  EXPECT_EQ(dialog.txtSize.Text(), "42");
  dialog.Unload();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Fetch, OnlyWebAddressesAreFetched) {
  // The process id keeps test runs at the same time from sharing a file.
  const fs::path out =
      fs::temp_directory_path() / ("vindaro-fetch-file-" + std::to_string(::getpid()));
  // Clears a leftover, so that a file found below could only come from this call; removing a
  // missing file is no error.
  fs::remove(out);
  EXPECT_EQ(DownloadFile("file:///etc/hostname", out, True), platform::False);
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
