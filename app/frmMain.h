// The widget: the program's start-up window and the owner of everything the user sees.
// One class over several files; each group of members below names the file that defines it.
#pragma once

#include <optional>
#include <string>

#include "app/AppState.h"
#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/MediaKeys.h"
#include "platform/Mixer.h"
#include "presence/Circle.h"
#include "volume/VolumeValue.h"

class Program;

class frmMain : public platform::Form {
 public:
  explicit frmMain(Program& program);
  ~frmMain() override;

  Program& Owner() { return program_; }
  AppState& App() { return app_; }

  // --- app/frmMain.cpp: definition, start-up and the ways out ---
  // Releases the instance mutex and ends the program at once, running no close handler.
  [[noreturn]] void QuitProgram();

  // --- app/frmMain.Chrome.cpp: what a frame would do for a borderless window ---
  // Drops the list of `cbo` down under the search field, or closes it.
  void ComboBoxOpenList(platform::ComboBox& cbo, bool showIt);
  // Puts every button back to its normal look.
  void SetNormalPictures();
  // Shows the widget where it was, with normal pictures and the idle timer running: the tray's
  // Show, and any other asking from outside (a second launch, the desktop's player controls).
  void ShowFromOutside();
  // Opens a web page in the user's browser; where none can be started, says so once a run.
  void OpenInBrowser(const std::string& url);

  // --- presence/frmMain.Presence.cpp: hiding, the circle gesture, idle auto-hide ---
  // Hides the widget and arms the circle gesture that brings it back.
  void HideWindow();

  // --- search/frmMain.History.cpp: the history file behind the drop-down list ---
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
  platform::MediaKeys PlayerKeys;  // the desktop's player controls (media keys, media panel)

  // Window state.
  platform::Long PlayState = 1;    // 0 playing, 1 stopped
  platform::Integer IdleTime = 0;  // milliseconds
  std::string PlayUrl;             // the current song's player, told to start at once
  std::string StopUrl;             // the same player without autoplay
  std::string WatchUrl;            // the song's page
  std::string SongTitle;           // the answer's first entry title, else the search text
  std::string SongVideoId;         // the id the answer named
  std::string SongArtist;          // the answer's first entry author, else empty
  circle::Ring Samples{};          // recorded cursor positions, slot 0 the newest
  platform::POINTAPI Centre;       // their centroid: where a summoned widget reappears
  platform::Boolean Hiding = platform::False;              // HideWindow is running
  platform::Boolean BrowserMissingTold = platform::False;  // said once that none would start

 protected:
  // --- app/frmMain.cpp ---
  void Form_Load() override;
  void Form_Unload(platform::Integer& cancel) override;
  void Form_Terminate() override;

 private:
  // --- app/frmMain.cpp ---
  void Define();  // the window's definition: pictures, looks, timers
  void Wire();    // controls' events to their handlers
  void ReleaseInstanceMutex();
  // The steps of Form_Load.
  void BecomeTheOnlyInstance();
  void PrepareDataFolder();
  void SizeAndCentreWindow();
  void PlaceControls();
  void LookAheadAtTheTopmostGroup();
  void StartIdleAndStopped();
  void ClearUpdateNotice();
  void FindTheSongService();
  void JoinTheTopmostGroup();
  void AddTheTrayIcon();

  // --- search/frmMain.Search.cpp: searching and playing ---
  void PlaySong(const std::string& searchText);
  // The song service's answer to one search, or nothing when none came.
  std::optional<std::string> FetchAnswer(const std::string& searchText, bool online);
  // The field shows that a search is out, and shows it no more.
  void ShowSearching(bool searching);
  // Asks once whether searches may go to the video site; the answer is kept in options.cfg.
  bool AskOnlineSearch(const std::string& searchText);
  void TellOnlineProblem(const std::string& cause);
  // The song could not be played: says why, as the song service knows it.
  void TellSongFailed();
  void txtFind_KeyPress(platform::Integer& keyAscii);
  void cmbFind_Click();
  void cmbFind_KeyPress(platform::Integer& keyAscii);
  void pctControl_Click();
  void Flash_SongEnded();
  void lblWeb_Click();
  void lblWeb_MouseMove();
  // After each change of PlayState: the play/stop button's and the watch link's words.
  void ShowWhatPlays();

  // --- search/frmMain.History.cpp ---
  void AddToPlayList(const std::string& newEntry);

  // --- search/frmMain.MediaKeys.cpp: the desktop's player controls ---
  void OfferPlayerKeys();
  void TellPlayState();  // the desktop's player controls learn PlayState (from ShowWhatPlays)
  void PlayerKeys_Play();
  void PlayerKeys_Pause();
  void PlayerKeys_Stop();
  void PlayerKeys_PlayPause();
  void PlayerKeys_Next();
  void PlayerKeys_Previous();
  void PlayerKeys_Raise();
  void PlayerKeys_SetPosition(std::int64_t microseconds);
  void ChooseFromPlayList(int step);
  // A song starts: the desktop's notification names it, unless options.cfg's [NTF] says no.
  void TellSongStarts();
  void TellTray();  // the tray icon's tip names what plays (from TellPlayState)

  // --- app/frmMain.Chrome.cpp ---
  const platform::StdPicture& StatePicture(bool hover) const;
  void Form_MouseMove();
  void Form_MouseDown();
  void pctHome_MouseMove();
  void pctEnd_MouseMove();
  void pctInfo_MouseMove();
  void pctControl_MouseMove();
  void pctHome_Click();
  void pctInfo_Click();
  void txtFind_GotFocus();
  void cmbFind_GotFocus();
  void cmbFind_Scroll();

  // --- update/frmMain.Update.cpp: the update notice ---
  void CheckForUpdate();
  void ShowUpdateAlert();
  // The notice file has come (or not): read it, and alert when it is news.
  void NoticeFetched(const std::filesystem::path& local, bool fetched);

  // --- presence/frmMain.Presence.cpp ---
  void ShowAtPoint(const platform::POINTAPI& point);
  void pctEnd_Click();
  void tmrSample_Timer();
  void tmrHide_Timer();

  Program& program_;
  AppState& app_;

  // --- volume/frmMain.Volume.cpp: the volume bar over the system mixer ---
 public:
  platform::HMIXER MixerHandle = 0;                      // open until the process ends
  volume::MIXERCONTROL VolumeControl;                    // the speakers' volume control
  platform::Boolean HasVolumeControl = platform::False;  // it was found

 private:
  // Opens the first mixer and turns the speakers to full; says so when there is no mixer.
  void OpenMixer();
  void pctVolume_MouseDown(platform::Integer button, platform::Integer shift, float x, float y);
  void pctVolume_MouseMove(platform::Integer button, platform::Integer shift, float x, float y);
};
