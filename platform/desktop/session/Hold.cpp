#include "platform/desktop/session/Hold.h"

#include <QCoreApplication>
#include <deque>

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

void DropHeld(const void* owner) {
  std::erase_if(gKept, [owner](const Kept& kept) { return kept.owner == owner; });
}

}  // namespace platform::desktop
