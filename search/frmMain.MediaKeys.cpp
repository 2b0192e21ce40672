// The desktop's player controls (media keys, the desktop's media panel): each asks for what a
// button or the history list already does, and hears what the widget plays. The tray icon's
// tip and the desktop's notifications name it too: the search field keeps the typed text.
#include <algorithm>

#include "app/Program.h"
#include "app/frmMain.h"
#include "platform/Notifications.h"
#include "tray/NotifyIcon.h"

using namespace platform;

void frmMain::OfferPlayerKeys() {
  PlayerKeys.Follow(Flash);
  PlayerKeys.Offer();
}

void frmMain::TellPlayState() {
  PlayerKeys.SetPlaying(PlayState == 0);
  TellTray();
}

void frmMain::TellTray() {
  if (!program_.SysTray || !program_.SysTray->Loaded()) return;  // not yet, or no longer
  FrmSysTray& tray = *program_.SysTray;
  const std::string tip = tray::PlayingTip(PlayState == 0 ? SongTitle : "", SongArtist);
  if (tray::TipField(tip) == tray.Tooltip()) return;
  tray.SetTooltip(tip);
  Long modify = NIM_MODIFY;
  tray.UpdateIcon(modify);
}

void frmMain::TellSongStarts() {
  if (app_.NotifySongs) ShowNotification(SongTitle, SongArtist);
}

void frmMain::PlayerKeys_SetPosition(std::int64_t microseconds) {
  if (PlayState != 0) return;  // the song ended meanwhile
  Flash.Seek(static_cast<double>(microseconds) / 1e6);
  PlayerKeys.TellSeeked(microseconds);
}

void frmMain::PlayerKeys_Play() {
  if (PlayState != 0) pctControl_Click();  // searches the field's text again
}

void frmMain::PlayerKeys_Pause() {
  // A song cannot rest midway here: pausing stops it, as the button does.
  if (PlayState == 0) pctControl_Click();
}

void frmMain::PlayerKeys_Stop() {
  if (PlayState == 0) pctControl_Click();
}

void frmMain::PlayerKeys_PlayPause() {
  pctControl_Click();
}

void frmMain::PlayerKeys_Next() {
  ChooseFromPlayList(+1);
}

void frmMain::PlayerKeys_Previous() {
  ChooseFromPlayList(-1);
}

void frmMain::PlayerKeys_Raise() {
  ShowFromOutside();
}

// The history entry `step` places from the one in the search field (newest first), chosen as
// a click in the list chooses it; nothing past either end or when the field holds no entry.
void frmMain::ChooseFromPlayList(int step) {
  const auto& list = cmbFind.List();
  const auto here = std::find(list.begin(), list.end(), txtFind.Text());
  if (here == list.end()) return;
  const auto at = (here - list.begin()) + step;
  if (at < 0 || at >= static_cast<long>(list.size())) return;
  cmbFind.SetText(list[static_cast<std::size_t>(at)]);
  cmbFind_Click();
}
