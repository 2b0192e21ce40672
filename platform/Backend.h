// What each back-end provides besides the calls in the public headers.
#pragma once

#include <memory>

#include "platform/Control.h"
#include "platform/Form.h"

namespace platform::backend {

std::unique_ptr<FormPeer> CreateFormPeer(Form& form);
std::unique_ptr<ControlPeer> CreateControlPeer(Control& control, FormPeer& parent);

// The main window has been closed: leave the message loop.
void MainFormClosed(Form& form);

}  // namespace platform::backend
