/*
 * Keeps the state of controls and passes requests on to their back-end peers; without a peer,
 * focus and player requests are skipped. A control holds a handle and a place in its form from
 * construction to destruction, and setters store the new value before calling Changed. PictureBox
 * records drawing as boxes, oldest first, which Line prunes after each addition and DrawnPixel
 * searches from the newest.
 */
#include "platform/Control.h"

#include <algorithm>
#include <cmath>

#include "platform/Form.h"
#include "platform/common/Backend.h"
#include "platform/common/Handles.h"

namespace platform {

Control::Control(Form& parent, std::string name, ControlKind kind)
    : parent_(parent), hWnd_(common::IssueHandle(*this)), name_(std::move(name)), kind_(kind) {
  // Fields take the desktop's field colours, everything else its window's.
  if (kind == ControlKind::TextBox || kind == ControlKind::ComboBox) {
    backColor_ = vbWindowBackground;
    foreColor_ = vbWindowText;
  }
  parent_.Register(*this);
}

Control::~Control() {
  // The peer goes first, while the form still lists this control and its handle is not yet
  // retired.
  peer_.reset();
  parent_.Unregister(*this);
  common::RetireHandle(hWnd_);
}

std::unique_ptr<ControlPeer> Control::CreatePeer(FormPeer& window) {
  return backend::CreateControlPeer(*this, window);
}

void Control::Move(int left, int top) {
  left_ = left;
  top_ = top;
  Changed();
}

void Control::SetFont(platform::Font v) {
  font_ = std::move(v);
  Changed();
}

void Control::SetFocus() {
  if (peer_) peer_->SetFocus();
}

void PictureBox::SetPicture(StdPicture picture) {
  picture_ = std::move(picture);
  // An empty picture leaves the box at its last size.
  if (autoSize_ && !picture_.Empty()) {
    SetWidth(picture_.Width());
    SetHeight(picture_.Height());
  }
  Changed();
}

void PictureBox::SetAutoSize(bool v) {
  autoSize_ = v;
  SetPicture(picture_);
}

namespace {

int ToPixel(float v) {
  // NaN compares false with 0, so it lands at -1048576 like negative infinity.
  if (!std::isfinite(v)) return v > 0 ? 1 << 20 : -(1 << 20);
  // Clamping comes before the cast because converting a float outside int's range is undefined.
  const float clamped = std::clamp(v, -1e6f, 1e6f);  // far off the box is as good as any
  return static_cast<int>(std::nearbyint(clamped));  // the default rounding: halves to even
}

// The colour `box` gives pixel (x, y), if it touches it.
std::optional<OleColor> ColourAt(const DrawnBox& box, int x, int y) {
  if (x < box.left || x > box.right || y < box.top || y > box.bottom) return std::nullopt;
  const bool edge = x == box.left || x == box.right || y == box.top || y == box.bottom;
  if (edge) return box.line;
  if (box.filled) return box.fill;
  return std::nullopt;
}

}  // namespace

// Corners may come in any order: (10, 2.5) to (0, 7) is stored as left 0, top 2, right 10, bottom
// 7. The fill is captured now, so later style changes leave this box alone.
void PictureBox::Line(float x1, float y1, float x2, float y2, OleColor color, LineForm) {
  const int ax = ToPixel(x1), bx = ToPixel(x2), ay = ToPixel(y1), by = ToPixel(y2);
  drawing_.push_back({std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by), color,
                      fillStyle_ == vbFSSolid, fillColor_});
  ForgetHidden();
  Changed();
}

void PictureBox::Cls() {
  drawing_.clear();
  Changed();
}

std::optional<OleColor> PictureBox::DrawnPixel(int x, int y) const {
  for (auto it = drawing_.rbegin(); it != drawing_.rend(); ++it)
    if (const auto colour = ColourAt(*it, x, y)) return colour;
  return std::nullopt;
}

void PictureBox::ForgetHidden() {
  // Newest first: a box is kept when it shows at least one pixel that nothing drawn after it
  // covers. A bar dragged a thousand times keeps only its last two boxes.
  const int w = std::max(Width(), 0), h = std::max(Height(), 0);
  std::vector<bool> covered(static_cast<std::size_t>(w) * h, false);
  std::vector<DrawnBox> kept;
  for (auto it = drawing_.rbegin(); it != drawing_.rend(); ++it) {
    bool shows = false;
    for (int y = std::max(it->top, 0); y <= std::min(it->bottom, h - 1); ++y)
      for (int x = std::max(it->left, 0); x <= std::min(it->right, w - 1); ++x) {
        // The inside of an unfilled box covers nothing, so older boxes seen through it are kept.
        if (!ColourAt(*it, x, y)) continue;
        const auto at = static_cast<std::size_t>(y) * w + x;
        if (!covered[at]) shows = covered[at] = true;
      }
    if (shows) kept.push_back(*it);
  }
  // The kept boxes were gathered newest first; reversing them restores drawing order.
  drawing_.assign(kept.rbegin(), kept.rend());
}

std::unique_ptr<ControlPeer> PlayerControl::CreatePeer(FormPeer&) {
  auto peer = backend::CreatePlayerPeer(*this);
  // A typed, non-owning view of the peer being returned, usable only while Peer() is non-null,
  // hence the checks below.
  player_ = peer.get();
  return peer;
}

double PlayerControl::Position() const {
  return Peer() != nullptr ? player_->Position() : -1;
}

bool PlayerControl::Seekable() const {
  return Peer() != nullptr && player_->Seekable();
}

void PlayerControl::Seek(double seconds) {
  if (Peer() != nullptr) player_->Seek(seconds < 0 ? 0 : seconds);
}

void PlayerControl::LoadMovie(Long layer, const std::string& url) {
  // Counted before the peer loads, so a late ending of the previous movie no longer matches in
  // MovieEnded and is ignored.
  ++movies_;
  if (Peer() != nullptr) player_->LoadMovie(layer, url);
}

void ComboBox::AddItem(std::string item) {
  list_.push_back(std::move(item));
  Changed();
}

void ComboBox::Clear() {
  list_.clear();
  // Tells a cleared and refilled list from the old one even when both have the same length.
  ++listGeneration_;
  Changed();
}

}  // namespace platform
