// The URL fetch over Qt's network module: synchronous for the caller, bounded in time and size.
#include "platform/desktop/services/Download.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/desktop/session/DesktopRules.h"
#include "platform/desktop/session/Hold.h"
#include "rules/Version.h"

namespace platform {

namespace desktop {
DownloadLimits& Limits() {
  static DownloadLimits limits;
  return limits;
}
}  // namespace desktop

namespace {

// The threads fetching now. Once closed (the session is ending), no new one starts and work
// done beside the windows hands nothing back.
class KeptThread;
struct Flights {
  std::mutex mutex;
  std::condition_variable landed;
  std::set<QThread*> running;
  bool closed = false;
  KeptThread* kept = nullptr;  // the fetches' own thread, made at the first fetch
  bool keptBusy = false;
};
Flights& InFlight() {
  static auto* flights = new Flights;  // outlives static destruction: threads may ask late
  return *flights;
}

struct Transfer {
  bool ok = false;
  std::string outcome;  // for the log
  std::size_t written = 0;
};

// One request on the calling thread's own event loop: the body handed to `write` as it comes,
// cut at the size limit, the request given up after `total` or when no byte moved for `idle`.
// On `kept`, a manager that outlives the request, else one of its own.
Transfer Get(const QUrl& url, const std::function<bool(std::string_view)>& write,
             std::chrono::milliseconds idle, std::chrono::milliseconds total, std::size_t maxBytes,
             bool direct = false, QNetworkAccessManager* kept = nullptr) {
  std::optional<QNetworkAccessManager> own;
  if (kept == nullptr) own.emplace();
  QNetworkAccessManager& manager = kept != nullptr ? *kept : *own;
  // Each fetch starts without cookies, as the one before left none.
  if (kept != nullptr) manager.setCookieJar(new QNetworkCookieJar);
  if (direct) manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  // Redirects are followed to http and https only, never from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(10);
  request.setTransferTimeout(static_cast<int>(idle.count()));
  static const QByteArray agent = QByteArray::fromStdString("Vindaro/" + version::Text());
  request.setHeader(QNetworkRequest::UserAgentHeader, agent);
  // The kept manager keeps no connection open between fetches, as none was before: the server
  // would hold it (the song service a thread for it) and wait for it when it stops.
  if (kept != nullptr) request.setRawHeader("Connection", "close");

  Transfer transfer;
  bool refused = false;
  bool late = false;
  const std::unique_ptr<QNetworkReply> reply(manager.get(request));
  const auto take = [&] {
    if (refused) return;
    const QByteArray chunk = reply->readAll();
    if (transfer.written + chunk.size() > maxBytes ||
        !write(std::string_view(chunk.constData(), chunk.size()))) {
      refused = true;  // too large, or the file would not take it
      reply->abort();
      return;
    }
    transfer.written += chunk.size();
  };
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    late = true;
    reply->abort();
  });
  QObject::connect(reply.get(), &QNetworkReply::readyRead, take);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  deadline.start(total);
  if (!reply->isFinished()) loop.exec();
  take();

  const bool cut = !reply->isFinished();  // the session is ending: its loop was told to quit
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  transfer.ok = !cut && !refused && !late && reply->error() == QNetworkReply::NoError &&
                status >= 200 && status < 300;
  transfer.outcome = cut       ? std::string("failed (the session is ending)")
                     : late    ? std::string("failed (timed out)")
                     : refused ? std::string("failed (too large or not stored)")
                     : reply->error() != QNetworkReply::NoError
                         ? "failed (" + reply->errorString().toStdString() + ")"
                         : "HTTP " + std::to_string(status);
  return transfer;
}

// `text` as an http or https address with a host; an invalid address otherwise.
QUrl WebAddress(const std::string& text) {
  const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(text), QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https")) return url;
  return {};
}

// The thread fetches run on, kept with its network manager: a search after the first starts
// neither a thread nor the manager's own. One fetch at a time; another meanwhile runs on a
// thread of its own.
class KeptThread final : public QThread {
 public:
  KeptThread() { context_.moveToThread(this); }
  QObject& Context() { return context_; }
  // On this thread only.
  QNetworkAccessManager& Manager() {
    if (!manager_) manager_.emplace();
    return *manager_;
  }

 protected:
  void run() override {
    exec();
    manager_.reset();  // on the thread it was made on
  }

 private:
  QObject context_;
  std::optional<QNetworkAccessManager> manager_;
};

// Runs `work` on the kept thread when it is free (true), handing it the kept manager, and
// waits for it as OnItsOwnThread does. False, with nothing run, when it is taken.
template <typename Work>
bool OnTheKeptThread(Work& work, std::optional<QEventLoop>& loop) {
  Flights& flights = InFlight();
  KeptThread* thread = nullptr;
  {
    std::lock_guard lock(flights.mutex);
    if (flights.keptBusy || flights.closed) return false;
    if (flights.kept == nullptr) {
      flights.kept = new KeptThread;
      flights.kept->start();
    }
    thread = flights.kept;
    flights.keptBusy = true;
    flights.running.insert(thread);
  }
  const auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  QMetaObject::invokeMethod(
      &thread->Context(),
      [&work, &loop, thread, finished] {
        work(&thread->Manager());
        // The loop is told while its waiter is sure to be there still.
        if (loop) QMetaObject::invokeMethod(&*loop, &QEventLoop::quit, Qt::QueuedConnection);
        finished->set_value();
      },
      Qt::QueuedConnection);
  // The session's end may stop the thread before it took the work: then it never runs.
  const auto over = [&] {
    return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready ||
           thread->isFinished();
  };
  if (loop) {
    const desktop::Hold hold;
    QObject::connect(thread, &QThread::finished, &*loop, &QEventLoop::quit);
    while (!over()) {
      loop->exec(QEventLoop::ExcludeUserInputEvents);
      done.wait_for(std::chrono::milliseconds(20));
    }
  }
  while (!over()) done.wait_for(std::chrono::milliseconds(20));
  std::lock_guard lock(flights.mutex);
  flights.keptBusy = false;
  flights.running.erase(thread);
  flights.landed.notify_all();
  return true;
}

// Runs `work` on a thread of its own and waits for it: the caller gets the answer when this
// returns. On the windows' thread the wait is an event loop that leaves out the user's input
// (it waits in the window system's queue) and holds the program (desktop::Hold): the windows
// are painted and the window manager and the desktop's readers answered, while everything
// meant for the program comes after, in order. Nothing runs once the session is ending.
// `keep`: on the kept thread when it is free, `work` then given its manager (else null).
template <typename Work>
bool OnItsOwnThread(Work work, bool keep = false) {
  Flights& flights = InFlight();
  std::unique_ptr<QThread> thread;
  std::optional<QEventLoop> loop;
  std::atomic<bool> done{false};
  {
    std::lock_guard lock(flights.mutex);
    QCoreApplication* app = QCoreApplication::instance();
    if (flights.closed || app == nullptr) return false;
    if (QThread::currentThread() == app->thread()) loop.emplace();
  }
  if (keep && OnTheKeptThread(work, loop)) return true;
  {
    std::lock_guard lock(flights.mutex);
    if (flights.closed) return false;
    thread.reset(QThread::create([&, work = std::move(work)]() mutable {
      work(nullptr);
      done = true;
      // Posted: the loop quits on its own thread, even should this come before it runs.
      if (loop) QMetaObject::invokeMethod(&*loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    thread->start();
    flights.running.insert(thread.get());
  }
  if (loop) {
    const desktop::Hold hold;
    // The application's quit ends every loop running, and later ones at once: this one waits
    // on, without spinning while the quit stands.
    while (!done) {
      loop->exec(QEventLoop::ExcludeUserInputEvents);
      if (!done) thread->wait(QDeadlineTimer(20));
    }
  }
  thread->wait();
  QThread* const landed = thread.get();
  thread.reset();  // the toolkit's last use on this thread, before the end may go on
  std::lock_guard lock(flights.mutex);
  flights.running.erase(landed);
  flights.landed.notify_all();
  return true;
}

}  // namespace

namespace desktop {
void StopFetches() {
  Flights& flights = InFlight();
  std::unique_lock lock(flights.mutex);
  flights.closed = true;
  for (QThread* thread : flights.running) thread->quit();  // ends the request's own loop
  flights.landed.wait(lock, [&] { return flights.running.empty(); });
  if (KeptThread* kept = std::exchange(flights.kept, nullptr)) {
    kept->quit();
    kept->wait();
    delete kept;
  }
}

bool WebAnswersDirectly(const std::string& url, std::chrono::milliseconds most) {
  const QUrl target = WebAddress(url);
  if (!target.isValid()) return false;
  const auto limit = std::max(most, std::chrono::milliseconds(1));
  Transfer transfer;
  OnItsOwnThread([&](QNetworkAccessManager*) {
    transfer = Get(
        target, [](std::string_view) { return true; }, limit, limit, 1u << 20, true);
  });
  return transfer.ok;
}
}  // namespace desktop

namespace backend {

bool Fetch(const std::string& url, const std::function<bool(std::string_view)>& write,
           std::chrono::milliseconds most) {
  const std::string escaped = desktop::EscapeSpaces(url);
  const QUrl target = WebAddress(escaped);
  if (!target.isValid()) {
    platform::Trace("fetch", "GET " + escaped + ": not a web address");
    return false;
  }
  const auto& limits = desktop::Limits();
  const auto bound = [most](std::chrono::milliseconds limit) {
    return most.count() > 0 ? std::min(most, limit) : limit;
  };
  Transfer transfer{false, "failed (the session is ending)"};
  const auto started = std::chrono::steady_clock::now();
  OnItsOwnThread(
      [&](QNetworkAccessManager* kept) {
        transfer = Get(target, write, bound(limits.connect), bound(limits.total), limits.maxBytes,
                       false, kept);
      },
      true);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  platform::Trace("fetch", "GET " + escaped + ": " + transfer.outcome + ", " +
                               std::to_string(transfer.written) + " bytes in " +
                               std::to_string(took.count()) + " ms");
  return transfer.ok;
}

void RunBeside(std::function<Long()> work, std::function<void(Long)> then) {
  std::thread([work = std::move(work), then = std::move(then)]() mutable {
    const Long result = work();
    // Handed back through the application object, which outlives every window; once the
    // session is ending nothing is handed back.
    std::lock_guard lock(InFlight().mutex);
    if (InFlight().closed || QCoreApplication::instance() == nullptr) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [then = std::move(then), result]() mutable {
          desktop::WhenFree(nullptr, [then = std::move(then), result] { then(result); });
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace backend
}  // namespace platform
