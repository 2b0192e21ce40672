#include "platform/Form.h"

#include <algorithm>

#include "platform/Backend.h"
#include "platform/Control.h"
#include "platform/Runtime.h"
#include "platform/common/Handles.h"

namespace platform {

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
  loaded_ = true;
  common::NoteLoaded(*this);
  peer_ = backend::CreateFormPeer(*this);
  for (Control* control : controls_) control->Attach(backend::CreateControlPeer(*control, *peer_));
  Form_Load();
}

void Form::Show() {
  Load();
  if (visible_ || !loaded_) return;
  if (centreOnShow_) {
    SetLeft(Screen::Width() / 2 - width_ / 2);
    SetTop(Screen::Height() / 2 - height_ / 2);
  }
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

void Form::Unload() {
  if (!loaded_) return;
  Integer cancel = 0;
  Form_Unload(cancel);
  if (cancel == 0) Close();
}

bool Form::RequestClose() {
  if (ProgramEnded() || !loaded_) return true;
  Integer cancel = 0;
  Form_Unload(cancel);
  if (cancel != 0) return false;
  Close();
  if (common::IsStartForm(*this)) backend::MainFormClosed(*this);
  return true;
}

void Form::Close() {
  visible_ = false;
  for (Control* control : controls_) control->Detach();
  peer_.reset();
  loaded_ = false;
}

void Form::RaiseTerminate() {
  if (!ProgramEnded()) Form_Terminate();
}

}  // namespace platform
