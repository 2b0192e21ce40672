// The widget: the program's start-up window and the owner of everything the user sees.
#pragma once

#include <string>

#include "app/AppState.h"
#include "platform/Control.h"
#include "platform/Form.h"
#include "presence/Circle.h"

class frmMain : public platform::Form {
 public:
  explicit frmMain(AppState& app);
  ~frmMain() override;

  // Releases the instance mutex and ends the program at once, running no close handler.
  [[noreturn]] void QuitProgram();

  AppState& App() { return app_; }

  // Drops the list of `cbo` down under the search field, or closes it.
  void ComboBoxOpenList(platform::ComboBox& cbo, bool showIt);
  // Puts every button back to its normal look.
  void SetNormalPictures();
  // Hides the widget and arms the circle gesture that brings it back.
  void HideWindow();
  // Fills the history list from the file and puts the newest entry into the search field.
  void LoadPlayList();

  // Controls.
  platform::PlayerControl Flash{*this, "Flash"};
  platform::PictureBox pctHome{*this, "pctHome"};
  platform::PictureBox pctHomeNormal{*this, "pctHomeNormal"};
  platform::PictureBox pctHomeOver{*this, "pctHomeOver"};
  platform::PictureBox pctEnd{*this, "pctEnd"};
  platform::PictureBox pctClose{*this, "pctClose"};
  platform::PictureBox pctCloseOver{*this, "pctCloseOver"};
  platform::PictureBox pctInfo{*this, "pctInfo"};
  platform::PictureBox pctInfoNormal{*this, "pctInfoNormal"};
  platform::PictureBox pctInfoOver{*this, "pctInfoOver"};
  platform::PictureBox pctControl{*this, "pctControl"};
  platform::PictureBox pctPlay{*this, "pctPlay"};
  platform::PictureBox pctPlayOver{*this, "pctPlayOver"};
  platform::PictureBox pctStop{*this, "pctStop"};
  platform::PictureBox pctStopOver{*this, "pctStopOver"};
  platform::PictureBox pctVolume{*this, "pctVolume"};
  platform::TextBox txtFind{*this, "txtFind"};
  platform::ComboBox cmbFind{*this, "cmbFind"};
  platform::Label lblWeb{*this, "lblWeb"};
  platform::PictureBox pctBackground{*this, "pctBackground"};
  platform::TimerControl tmrHide{*this, "tmrHide"};
  platform::TimerControl tmrSample{*this, "tmrSample"};

  // Window state.
  platform::Long PlayState = 1;                // 0 playing, 1 stopped
  platform::Integer IdleTime = 0;              // milliseconds
  std::string PlayUrl;                         // the current song's player, told to start at once
  std::string StopUrl;                         // the same player without autoplay
  std::string WatchUrl;                        // the song's page
  circle::Ring Samples{};                      // recorded cursor positions, slot 0 the newest
  platform::POINTAPI Centre;                   // their centroid: where a summoned widget reappears
  platform::Boolean Hiding = platform::False;  // HideWindow is running

 protected:
  void Form_Load() override;
  void Form_Unload(platform::Integer& cancel) override;
  void Form_Terminate() override;

 private:
  void Define();  // the window's definition: pictures, looks, timers
  void Wire();    // controls' events to their handlers

  // Searching and playing.
  void PlaySong(const std::string& searchText);
  void txtFind_KeyPress(platform::Integer& keyAscii);
  void cmbFind_Click();
  void cmbFind_KeyPress(platform::Integer& keyAscii);
  void pctControl_Click();
  void lblWeb_Click();
  void lblWeb_MouseMove();

  // History and chrome.
  const platform::StdPicture& StatePicture(bool hover) const;
  void AddToPlayList(const std::string& newEntry);
  void Form_MouseMove();
  void Form_MouseDown();
  void pctHome_MouseMove();
  void pctEnd_MouseMove();
  void pctInfo_MouseMove();
  void pctControl_MouseMove();
  void pctHome_Click();
  void txtFind_GotFocus();
  void cmbFind_GotFocus();
  void cmbFind_Scroll();

  // Presence.
  void ShowAtPoint(const platform::POINTAPI& point);
  void pctEnd_Click();
  void tmrSample_Timer();
  void tmrHide_Timer();
  void ReleaseInstanceMutex();

  AppState& app_;
};
