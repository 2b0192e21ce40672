// The running program: the state every window shares and the windows themselves, built once
// (by main(), or by a test). Windows reach each other through it.
#pragma once

#include <optional>

#include "app/AppState.h"
#include "app/frmMain.h"
#include "settings/frmInfo.h"
#include "tray/FrmSysTray.h"

class Program {
 public:
  Program() {
    Main.emplace(*this);
    Info.emplace(*this);
    SysTray.emplace(*this);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  AppState App;
  // The windows, in the order they are declared: the state outlives them. A window object
  // lives for the whole run; destroying it early is what raises its Terminate.
  std::optional<frmMain> Main;
  std::optional<frmInfo> Info;
  std::optional<FrmSysTray> SysTray;
};
