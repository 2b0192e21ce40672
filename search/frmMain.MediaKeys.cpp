// The desktop's player controls (media keys, the desktop's media panel): each asks for what a
// button or the history list already does, and hears what the widget plays.
#include <algorithm>

#include "app/frmMain.h"

void frmMain::OfferPlayerKeys() {
  PlayerKeys.Offer();
}

void frmMain::TellPlayState() {
  PlayerKeys.SetPlaying(PlayState == 0);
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
