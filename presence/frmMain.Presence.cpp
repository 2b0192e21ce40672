// Hiding the widget, the circle gesture that summons it, and the idle auto-hide.
#include "app/frmMain.h"
#include "platform/Runtime.h"

using namespace platform;

void frmMain::HideWindow() {
  if (Hiding != False) return;
  SetNormalPictures();
  ComboBoxOpenList(cmbFind, false);
  tmrHide.SetEnabled(false);
  Hiding = True;
  IdleTime = 0;
  Hide();
  for (auto& slot : Samples) slot.x = 0;  // only x: every y keeps its value
  tmrSample.SetEnabled(true);
  Hiding = False;
}

void frmMain::pctEnd_Click() {
  HideWindow();
}

void frmMain::tmrSample_Timer() {
  POINTAPI p;  // (0, 0) when the cursor cannot be read
  GetCursorPos(p);
  if (!circle::Record(Samples, p)) return;
  Centre = circle::Centroid(Samples);
  if (circle::Judge(Samples, Centre).Summons()) {
    Trace("presence", "summoned at " + std::to_string(Centre.x) + "," + std::to_string(Centre.y) +
                          " by " + circle::Describe(Samples));
    ShowAtPoint(Centre);
    tmrSample.SetEnabled(false);
  }
}

void frmMain::ShowAtPoint(const POINTAPI& point) {
  SetWindowPos(hWnd(), app_.StayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
  SetLeft(Screen::TwipsPerPixelX() * point.x - Width() / 2);  // centred, not clamped
  SetTop(Screen::TwipsPerPixelY() * point.y - Height() / 2);
  Show();
  tmrHide.SetEnabled(true);
}

void frmMain::tmrHide_Timer() {
  if (app_.AutoHide == False) return;
  POINTAPI p;  // (0, 0) when the cursor cannot be read
  GetCursorPos(p);
  // The right and bottom edges lie one pixel beyond the window: that pixel counts as over it.
  const double left = Left() / Screen::TwipsPerPixelX();
  const double right = (Left() + Width()) / Screen::TwipsPerPixelX();
  const double top = Top() / Screen::TwipsPerPixelY();
  const double bottom = (Top() + Height()) / Screen::TwipsPerPixelY();
  const bool over = left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
  IdleTime = over ? 0 : static_cast<Integer>(IdleTime + tmrHide.Interval());
  if (IdleTime == 5000) {
    tmrHide.SetEnabled(false);
    IdleTime = 0;
    HideWindow();
  }
}
