/*
 * Takes a window through its life: loaded, given a peer by the back-end, shown, hidden and closed.
 * A peer is made only for a loaded form, and the registered controls attach to it then and detach
 * before it goes. Unload and RequestClose both put the question to Form_Unload and the listeners
 * first, and a nonzero cancel keeps the form open.
 */
#include "platform/Form.h"

#include <algorithm>

#include "platform/Control.h"
#include "platform/Menu.h"
#include "platform/Runtime.h"
#include "platform/common/Backend.h"
#include "platform/common/Handles.h"

namespace platform {

struct Listening::List {
  int lastId = 0;
  std::vector<std::pair<int, std::function<void(Integer&)>>> handlers;
};

// Does nothing when the list is already gone, and a second call finds no list to lock.
void Listening::Stop() {
  if (const auto list = list_.lock())
    std::erase_if(list->handlers, [&](const auto& entry) { return entry.first == id_; });
  list_.reset();
}

Form::Form(std::string name) : name_(std::move(name)), hWnd_(common::IssueHandle(*this)) {}

Form::~Form() {
  peer_.reset();
  common::RetireHandle(hWnd_);
}

void Form::Unregister(Control& control) {
  std::erase(controls_, &control);
}

void Form::Load() {
  if (loaded_) return;
  // Set before Form_Load runs, so a Load or Show from inside that handler does not start it again.
  loaded_ = true;
  common::NoteLoaded(*this);
  if (!windowWhenShown_) MakeWindow();
  Form_Load();
}

void Form::MakeWindow() {
  if (peer_ || !loaded_) return;
  peer_ = backend::CreateFormPeer(*this);
  for (Control* control : controls_) control->Attach(*peer_);
}

void Form::Show() {
  Load();
  // Form_Load may itself have shown the form or unloaded it; either way nothing is left to do
  // here.
  if (visible_ || !loaded_) return;
  if (centreOnShow_) {
    SetLeft(Screen::Width() / 2 - width_ / 2);
    SetTop(Screen::Height() / 2 - height_ / 2);
  }
  // Made hidden, with its controls, before it shows.
  MakeWindow();
  visible_ = true;
  if (peer_) peer_->Update();
}

void Form::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (peer_) peer_->Update();
}

void Form::Refresh() {
  if (peer_) peer_->Refresh();
}

Listening Form::ListenToUnload(std::function<void(Integer& cancel)> handler) {
  if (!unloadListeners_) unloadListeners_ = std::make_shared<Listening::List>();
  const int id = ++unloadListeners_->lastId;
  unloadListeners_->handlers.emplace_back(id, std::move(handler));
  return Listening(unloadListeners_, id);
}

// One cancel value passes through Form_Unload and then the listeners, so a later handler sees what
// an earlier one set and may change it.
Integer Form::RaiseUnload() {
  Integer cancel = 0;
  Form_Unload(cancel);
  if (!unloadListeners_) return cancel;
  // A listener may stop listening, or start others, while they run: go by a copy, and skip
  // those that stopped meanwhile.
  const auto list = unloadListeners_;
  const auto handlers = list->handlers;
  for (const auto& [id, handler] : handlers) {
    const bool still = std::any_of(list->handlers.begin(), list->handlers.end(),
                                   [&](const auto& entry) { return entry.first == id; });
    if (still && handler) handler(cancel);
  }
  return cancel;
}

void Form::Unload() {
  if (!loaded_) return;
  if (RaiseUnload() == 0) Close();
}

void Form::PopupMenu(Menu& menu) {
  MakeWindow();
  if (!loaded_ || !peer_) return;
  Menu* chosen = peer_->PopupMenu(menu);
  if (chosen != nullptr && chosen->Enabled() && !chosen->IsSeparator()) Raise(chosen->Click);
}

// True means the form is closed or needs no closing; false means a handler cancelled.
bool Form::RequestClose() {
  if (ProgramEnded() || !loaded_) return true;
  if (RaiseUnload() != 0) return false;
  Close();
  if (common::IsStartForm(*this)) backend::MainFormClosed(*this);
  return true;
}

void Form::Close() {
  visible_ = false;
  // Controls let go while the peer they were attached to still exists.
  for (Control* control : controls_) control->Detach();
  peer_.reset();
  loaded_ = false;
}

void Form::RaiseTerminate() {
  if (!ProgramEnded()) Form_Terminate();
}

}  // namespace platform
