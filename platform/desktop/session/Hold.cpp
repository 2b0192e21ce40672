#include "platform/desktop/session/Hold.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <deque>
#include <thread>

namespace platform::desktop {
namespace {

struct Kept {
  const void* owner;
  std::function<void()> what;
};

int gDepth = 0;
std::deque<Kept> gKept;
bool gHandOverPosted = false;

// One at a time from the front: what a handed-over event starts (another fetch, a nested
// loop) finds the rest still waiting in order, and keeps its own behind them.
void HandOver() {
  gHandOverPosted = false;
  while (gDepth == 0 && !gKept.empty()) {
    Kept next = std::move(gKept.front());
    gKept.pop_front();
    next.what();
  }
}

}  // namespace

bool Holding() {
  return gDepth > 0;
}

Hold::Hold() {
  ++gDepth;
}

// Handed over from the event loop, not from here: the program that asked for the fetch gets
// its answer first and finishes its handler, as it would have had the fetch blocked.
Hold::~Hold() {
  if (--gDepth > 0 || gKept.empty() || gHandOverPosted) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  gHandOverPosted = true;
  QMetaObject::invokeMethod(app, HandOver, Qt::QueuedConnection);
}

void Keep(const void* owner, std::function<void()> what) {
  gKept.push_back({owner, std::move(what)});
}

void PauseHeld(std::chrono::milliseconds pause) {
  using Clock = std::chrono::steady_clock;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) {
    std::this_thread::sleep_for(pause);
    return;
  }
  const Hold hold;
  QEventLoop loop;
  // The application's quit ends every loop running: this one waits on until its time is up.
  for (const auto until = Clock::now() + pause; Clock::now() < until;) {
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()), &loop,
                       &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

void DropHeld(const void* owner) {
  std::erase_if(gKept, [owner](const Kept& kept) { return kept.owner == owner; });
}

}  // namespace platform::desktop
