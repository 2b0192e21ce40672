// The tray window: the icon's record, its pictures, the notifications and the menu.
#include "tray/FrmSysTray.h"

#include "app/Program.h"
#include "platform/Runtime.h"
#include "platform/Win32.h"

using namespace platform;

FrmSysTray::FrmSysTray(Program& program) : Form("FrmSysTray"), program_(program) {
  Define();
  Wire();
}

FrmSysTray::~FrmSysTray() = default;

void FrmSysTray::Define() {
  SetIcon(LoadResIcon("tray_window", {32, 24}));
  pctTray.SetAutoSize(true);
  pctTray.SetPicture(LoadResPicture("tray_normal"));
  pctTrayOver.SetAutoSize(true);
  pctTrayOver.SetPicture(LoadResPicture("tray_over"));
  tmrRevert.SetInterval(1000);
  tmrRevert.SetEnabled(false);
  mPopupMenu.SetVisible(false);  // a pop-up menu only, never a bar
}

void FrmSysTray::Wire() {
  MouseMove = [this](Integer, Integer, float x, float) { Form_MouseMove(x); };
  tmrRevert.Timer = [this] { tmrRevert_Timer(); };
  mShow.Click = [this] { mShow_Click(); };
  mSettings.Click = [this] { mSettings_Click(); };
  mExit.Click = [this] { mExit_Click(); };
}

void FrmSysTray::SetTooltip(std::string_view text) {
  tooltip_ = tray::TipField(text);
}

void FrmSysTray::UpdateIcon(Long& value) {
  nid = tray::MakeRecord(static_cast<std::uint32_t>(hWnd()),
                         static_cast<std::uint32_t>(Icon().Handle()), tooltip_);
  const auto record = tray::RecordBytes(nid);
  Shell_NotifyIconA(static_cast<UINT>(value), record.data());  // a failure changes nothing
}

void FrmSysTray::SetFSys(Form& form) {
  fsys_ = form.ListenToUnload([this](Integer& cancel) { FSys_Unload(cancel); });
}

void FrmSysTray::Form_Load() {
  Raise(TIcon, *this);
  Hide();
  SetTooltip("Vindaro");
  Long message = NIM_ADD;
  UpdateIcon(message);
  message = NIM_MODIFY;
  UpdateIcon(message);
}

// The shell's notification: its message number where a mouse move carries x, in twips.
void FrmSysTray::Form_MouseMove(float x) {
  const std::int32_t code = tray::ActionCode(x, Screen::TwipsPerPixelX());
  Raise(Click, tray::ActionName(code));
  switch (code) {
    case WM_MOUSEMOVE: {
      SetIcon(pctTrayOver.Picture());
      Raise(TIcon, *this);
      Long message = NIM_MODIFY;
      UpdateIcon(message);
      tmrRevert.SetEnabled(true);
      break;
    }
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
      ShowMain();
      break;
    case WM_RBUTTONUP:
      PopupMenu(mPopupMenu);
      break;
    default:
      break;
  }
}

void FrmSysTray::tmrRevert_Timer() {
  tmrRevert.SetEnabled(false);
  SetIcon(pctTray.Picture());
  Raise(TIcon, *this);
  Long message = NIM_MODIFY;
  UpdateIcon(message);
}

void FrmSysTray::ShowMain() {
  program_.Main->ShowFromOutside();
}

void FrmSysTray::mShow_Click() {
  ShowMain();
}

void FrmSysTray::mSettings_Click() {
  frmInfo& info = *program_.Info;
  info.Show();  // loads it first when it is not loaded
  info.LoadPlayListToInfo();
}

// The end of the shutdown sequence, with the icon removed first and no window's unload run.
void FrmSysTray::mExit_Click() {
  Long message = NIM_DELETE;
  UpdateIcon(message);
  ReleaseMutex(program_.App.InstanceMutex);
  CloseHandle(program_.App.InstanceMutex);
  program_.App.InstanceMutex = 0;
  EndProgram();
}

void FrmSysTray::FSys_Unload(Integer& /*cancel*/) {
  Long message = NIM_DELETE;
  UpdateIcon(message);
  Unload();
}

void FrmSysTray::Form_Unload(Integer& /*cancel*/) {
  Long message = NIM_DELETE;
  UpdateIcon(message);  // after the main window's unload this second delete finds nothing
}
