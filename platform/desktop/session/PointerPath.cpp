#include "platform/desktop/session/PointerPath.h"

#include <algorithm>

namespace platform::desktop {

namespace {

// How much later `later` is, on a clock that wraps around: right across the wrap too, for
// times less than 2^31 ms (24 days) apart.
std::int32_t Since(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

}  // namespace

void PointerPath::Begin(POINTAPI point, Clock::time_point now) {
  position_ = point;
  Sighted(now, point);
}

bool PointerPath::Take(std::span<const PointerPlace> root, std::span<const PointerPlace> stream,
                       Clock::time_point now) {
  if (root.empty() && stream.empty()) return false;
  merged_.clear();
  for (const PointerPlace& place : root) merged_.push_back({place, 0});
  for (const PointerPlace& place : stream) merged_.push_back({place, 1});
  // Each source is in order of time; merged, a tie keeps the root's first.
  std::inplace_merge(
      merged_.begin(), merged_.begin() + static_cast<std::ptrdiff_t>(root.size()), merged_.end(),
      [](const Sourced& a, const Sourced& b) { return Since(a.place.time, b.place.time) < 0; });
  Anchor(merged_.back().place.time, now);
  bool moved = false;
  for (const Sourced& sourced : merged_) {
    if (!Newer(sourced)) continue;
    position_ = sourced.place.point;
    // Never later than now: a fresh anchor may come from a batch taken late.
    const auto at = std::min(
        now, anchorAt_ + std::chrono::milliseconds(Since(sourced.place.time, anchorTime_)));
    moved = Sighted(at, sourced.place.point) || moved;
  }
  return moved;
}

// Both sources tell of the same motion: a place is new when it is later than the last one
// taken, or, within that millisecond, beyond the places its source told of already.
bool PointerPath::Newer(const Sourced& sourced) {
  const std::uint32_t time = sourced.place.time;
  if (known_) {
    const std::int32_t age = Since(time, lastTime_);
    if (age < 0) return false;
    if (age == 0 && toldAtLast_[sourced.source]++ < takenAtLast_) return false;
    if (age == 0) {
      ++takenAtLast_;
      return true;
    }
  }
  known_ = true;
  lastTime_ = time;
  toldAtLast_ = {0, 0};
  toldAtLast_[sourced.source] = 1;
  takenAtLast_ = 1;
  return true;
}

// The server's clock against ours: from the batch that came soonest after its newest event,
// as none comes before it happened. Renewed now and then, should the clocks drift apart.
void PointerPath::Anchor(std::uint32_t newest, Clock::time_point now) {
  const bool sooner =
      anchored_ && anchorAt_ + std::chrono::milliseconds(Since(newest, anchorTime_)) > now;
  if (anchored_ && !sooner && now - anchorAt_ < kAnchorFor) return;
  anchored_ = true;
  anchorTime_ = newest;
  anchorAt_ = now;
}

// Adds a position to the path, unless it is where the path already ends; never before the
// path's end, so the path stays in order of time. Whether it was added.
bool PointerPath::Sighted(Clock::time_point at, POINTAPI point) {
  if (pathSize_ > 0) {
    const Sighting& last = path_[(pathEnd_ + kSize - 1) % kSize];
    if (last.point == point) return false;
    at = std::max(at, last.at);
  }
  path_[pathEnd_] = {at, point};
  pathEnd_ = (pathEnd_ + 1) % kSize;
  pathSize_ = std::min(pathSize_ + 1, kSize);
  return true;
}

POINTAPI PointerPath::PositionAt(Clock::time_point when) const {
  if (pathSize_ == 0) return Position();
  std::size_t k = 0;
  for (; k + 1 < pathSize_; ++k) {
    const Sighting& s = path_[(pathEnd_ + kSize - 1 - k) % kSize];
    if (s.at <= when) return s.point;
  }
  return path_[(pathEnd_ + kSize - 1 - k) % kSize].point;
}

}  // namespace platform::desktop
