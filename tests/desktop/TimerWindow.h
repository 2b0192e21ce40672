// A window with a timer, as the widget has its samplers, for the desktop's in-process tests.
#pragma once

#include <QCoreApplication>

#include "platform/Control.h"
#include "platform/Form.h"

class TimerWindow final : public platform::Form {
 public:
  TimerWindow() : Form("frmTimer") {}
  ~TimerWindow() override {
    if (Loaded()) Unload();
    // Widgets of an unloaded window go once the event loop runs: let them go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  platform::TimerControl tmrTick{*this, "tmrTick"};
};
