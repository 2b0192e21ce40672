#include "platform/Control.h"

#include <algorithm>

#include "platform/Form.h"
#include "platform/common/Handles.h"

namespace platform {

Control::Control(Form& parent, std::string name, ControlKind kind)
    : parent_(parent), hWnd_(common::IssueHandle(*this)), name_(std::move(name)), kind_(kind) {
  parent_.Register(*this);
}

Control::~Control() {
  peer_.reset();
  parent_.Unregister(*this);
  common::RetireHandle(hWnd_);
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

void PlayerControl::LoadMovie(Long layer, const std::string& url) {
  if (auto* player = dynamic_cast<PlayerPeer*>(Peer())) player->LoadMovie(layer, url);
}

bool AsksForAutoplay(const std::string& url) {
  const auto query = url.find_first_of("?&");
  if (query == std::string::npos) return false;
  for (auto at = url.find("autoplay=1", query); at != std::string::npos;
       at = url.find("autoplay=1", at + 1)) {
    const char before = url[at - 1];
    const auto after = at + 10;
    if ((before == '?' || before == '&') && (after == url.size() || url[after] == '&')) return true;
  }
  return false;
}

void ComboBox::AddItem(std::string item) {
  list_.push_back(std::move(item));
  Changed();
}

void ComboBox::Clear() {
  list_.clear();
  ++listGeneration_;
  Changed();
}

}  // namespace platform
