// What a window frame would do for a borderless widget: buttons that light up under the
// cursor, dragging by the background, the home button and web pages, the history drop-down.
#include "app/frmMain.h"

#include "app/Program.h"
#include "platform/Runtime.h"

using namespace platform;

void frmMain::SetNormalPictures() {
  pctHome.SetPicture(pctHomeNormal.Picture());
  pctEnd.SetPicture(pctClose.Picture());
  pctInfo.SetPicture(pctInfoNormal.Picture());
  lblWeb.SetCaption("::::");
  pctControl.SetPicture(StatePicture(false));
}

// The play/stop button's look for the current PlayState: stop while playing, play while stopped.
const StdPicture& frmMain::StatePicture(bool hover) const {
  if (PlayState == 0) return hover ? pctStopOver.Picture() : pctStop.Picture();
  return hover ? pctPlayOver.Picture() : pctPlay.Picture();
}

void frmMain::ComboBoxOpenList(ComboBox& cbo, bool showIt) {
  SendMessageA(cbo.hWnd(), CB_SHOWDROPDOWN, showIt ? -1 : 0, 0);
}

void frmMain::Form_MouseMove() {
  SetNormalPictures();
}

// A button keeps its hover look until the cursor reaches the background or another button.
void frmMain::pctHome_MouseMove() {
  pctHome.SetPicture(pctHomeOver.Picture());
  pctEnd.SetPicture(pctClose.Picture());
  pctInfo.SetPicture(pctInfoNormal.Picture());
  pctControl.SetPicture(StatePicture(false));
}

void frmMain::pctEnd_MouseMove() {
  pctEnd.SetPicture(pctCloseOver.Picture());
  pctInfo.SetPicture(pctInfoNormal.Picture());
  pctControl.SetPicture(StatePicture(false));
}

void frmMain::pctInfo_MouseMove() {
  pctEnd.SetPicture(pctClose.Picture());
  pctInfo.SetPicture(pctInfoOver.Picture());
  pctControl.SetPicture(StatePicture(false));
}

void frmMain::pctControl_MouseMove() {
  pctEnd.SetPicture(pctClose.Picture());
  pctInfo.SetPicture(pctInfoNormal.Picture());
  pctControl.SetPicture(StatePicture(true));
}

void frmMain::Form_MouseDown() {
  pctVolume.SetFocus();  // the search field lets go of the keyboard
  ReleaseCapture();
  SendMessageA(hWnd(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
  Refresh();
}

void frmMain::pctInfo_Click() {
  frmInfo& info = *program_.Info;
  info.Show();  // loads it first when a Save or Cancel unloaded it
  info.LoadPlayListToInfo();
}

void frmMain::pctHome_Click() {
  OpenInBrowser(app_.Web.SiteOrigin + "/blog/");
}

void frmMain::OpenInBrowser(const std::string& url) {
  constexpr HINSTANCE kLastError = 32;  // above it, started
  if (ShellExecuteA(0, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL) > kLastError ||
      BrowserMissingTold)
    return;
  BrowserMissingTold = True;
  MsgBox("No web browser could be started to open " + url +
             "\n\nInstall xdg-utils, or a web browser, to open pages from Vindaro.",
         vbExclamation | vbOKOnly, "Vindaro");
}

void frmMain::txtFind_GotFocus() {
  ComboBoxOpenList(cmbFind, true);
}

void frmMain::cmbFind_GotFocus() {
  ComboBoxOpenList(cmbFind, true);
}

void frmMain::cmbFind_Scroll() {
  IdleTime = 0;
}

void frmMain::ShowFromOutside() {
  Show();
  SetNormalPictures();
  tmrHide.SetEnabled(true);
}
