// The tray window: never shown, it owns the notification-area icon, receives the icon's
// notifications as mouse moves, holds the icon's pictures and carries its pop-up menu.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Menu.h"
#include "tray/NotifyIcon.h"

class Program;

class FrmSysTray : public platform::Form {
 public:
  explicit FrmSysTray(Program& program);
  ~FrmSysTray() override;

  // The 64-character tip field: all of it, text, NUL and filling spaces. Setting it does not
  // reach the shell; the next UpdateIcon carries it.
  const std::string& Tooltip() const { return tooltip_; }
  void SetTooltip(std::string_view text);
  // Hands the icon record to the shell: NIM_ADD, NIM_MODIFY or NIM_DELETE.
  void UpdateIcon(platform::Long& value);
  // The window whose unloading takes the icon with it (the main window).
  void SetFSys(platform::Form& form);

  // Events for a listener. Click names each notification's mouse action before it is carried
  // out (it stands in for the window's background click, which a hidden window never has);
  // TIcon comes first in Load and whenever a new picture is about to go to the shell.
  std::function<void(const std::string& clickWhat)> Click;
  std::function<void(FrmSysTray& f)> TIcon;

  // Controls: the icon's normal and hover pictures, the hover's end, the menu.
  platform::PictureBox pctTray{*this, "pctTray"};
  platform::PictureBox pctTrayOver{*this, "pctTrayOver"};
  platform::TimerControl tmrRevert{*this, "tmrRevert"};
  platform::Menu mPopupMenu{*this, "mPopupMenu", "&PopupMenu"};
  platform::Menu mShow{mPopupMenu, "mShow", "&Show"};
  platform::Menu mSep1{mPopupMenu, "mSep1", "-"};
  // Its own key: S is Show's.
  platform::Menu mSettings{mPopupMenu, "mSettings", "Se&ttings..."};
  platform::Menu mSep2{mPopupMenu, "mSep2", "-"};
  platform::Menu mExit{mPopupMenu, "mExit", "&Exit"};

  // The icon record as last handed over.
  tray::NOTIFYICONDATA nid;

 protected:
  void Form_Load() override;
  void Form_Unload(platform::Integer& cancel) override;

 private:
  void Define();
  void Wire();
  void Form_MouseMove(float x);
  void ShowMain();
  void tmrRevert_Timer();
  void mShow_Click();
  void mSettings_Click();
  void mExit_Click();
  void FSys_Unload(platform::Integer& cancel);

  Program& program_;
  std::string tooltip_ = tray::TipField("");
  platform::Listening fsys_;  // last: it stops listening before anything else goes
};
