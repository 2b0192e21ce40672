// The widget's definition, its start-up sequence and every way the program ends.
#include "app/frmMain.h"

#include <system_error>

#include "app/Program.h"
#include "companion/mdlSongService.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Runtime.h"
#include "settings/Options.h"

using namespace platform;

namespace {
constexpr OleColor kFieldGrey = 0xC0C0C0;
constexpr OleColor kWhite = 0xFFFFFF;
constexpr OleColor kBlack = 0x000000;
}  // namespace

frmMain::frmMain(Program& program) : Form("frmMain"), program_(program), app_(program.App) {
  Define();
  Wire();
}

frmMain::~frmMain() {
  WhenAskedToShow(nullptr);
  RaiseTerminate();
}

void frmMain::Define() {
  SetCaption("Vindaro");
  SetIcon(LoadResPicture("icon-32"));
  SetPicture(LoadResPicture("skin"));

  // Holders only keep a look for a button to copy; they are never seen.
  const auto holder = [](PictureBox& box, const char* picture) {
    box.SetAutoSize(true);
    box.SetPicture(LoadResPicture(picture));
    box.SetVisible(false);
  };
  holder(pctHomeNormal, "home_normal");
  holder(pctHomeOver, "home_over");
  holder(pctClose, "close_normal");
  holder(pctCloseOver, "close_over");
  holder(pctInfoNormal, "info_normal");
  holder(pctInfoOver, "info_over");
  holder(pctPlay, "play_normal");
  holder(pctPlayOver, "play_over");
  holder(pctStop, "stop_normal");
  holder(pctStopOver, "stop_over");

  const auto button = [](PictureBox& box, const PictureBox& look) {
    box.SetAutoSize(true);
    box.SetPicture(look.Picture());
  };
  button(pctHome, pctHomeNormal);
  button(pctEnd, pctClose);
  button(pctInfo, pctInfoNormal);
  button(pctControl, pctPlay);

  pctVolume.SetWidth(40);
  pctVolume.SetHeight(5);
  pctVolume.SetBackColor(kWhite);

  txtFind.SetBorder(false);  // the skin draws the field's frame
  txtFind.SetBackColor(kFieldGrey);
  txtFind.SetForeColor(kBlack);
  txtFind.SetPointer(MousePointer::Arrow);

  cmbFind.SetBackColor(kFieldGrey);
  cmbFind.SetForeColor(kBlack);
  cmbFind.SetFont({"Arial Unicode MS", 7.8, 177});
  cmbFind.SetPointer(MousePointer::Arrow);
  cmbFind.SetVisible(false);  // only its drop-down list is ever seen
  cmbFind.SetWidth(118);      // the list drops down as wide as the search field's frame
  cmbFind.SetHeight(20);

  lblWeb.SetCaption("::::");
  lblWeb.SetTransparent(true);
  lblWeb.SetForeColor(kFieldGrey);
  lblWeb.SetFont({"Arial", 6, 0});
  lblWeb.SetAutoSize(true);
  lblWeb.SetVisible(false);
  lblWeb.SetPointer(MousePointer::Icon);

  pctBackground.SetAutoSize(true);
  pctBackground.SetVisible(false);

  // Words for what only pictures show: hints under the pointer, names for screen readers.
  const auto words = [](Control& control, const char* name) {
    control.SetAccessibleName(name);
    control.SetToolTipText(name);
  };
  words(pctHome, "Home page");
  words(pctEnd, "Hide");
  words(pctInfo, "Settings");
  words(pctVolume, "Volume");
  pctVolume.SetAccessibleValue(100);  // the bar starts all white, the speakers full
  words(txtFind, "Search");
  words(cmbFind, "History");
  lblWeb.SetAccessibleName("Watch the song's page");
  txtFind.SetPlaceholderText("Song name + Enter");

  tmrHide.SetInterval(100);
  tmrHide.SetEnabled(false);
  tmrSample.SetInterval(5);
  tmrSample.SetEnabled(true);
  tmrSample.SetIdleWhileCursorRests(true);  // its tick only reacts to a moved cursor
}

void frmMain::Wire() {
  txtFind.KeyPress = [this](Integer& key) { txtFind_KeyPress(key); };
  cmbFind.Click = [this] { cmbFind_Click(); };
  cmbFind.KeyPress = [this](Integer& key) { cmbFind_KeyPress(key); };
  pctControl.Click = [this] { pctControl_Click(); };
  Flash.SongEnded = [this] { Flash_SongEnded(); };
  lblWeb.Click = [this] { lblWeb_Click(); };
  lblWeb.MouseMove = [this](Integer, Integer, float, float) { lblWeb_MouseMove(); };
  pctEnd.Click = [this] { pctEnd_Click(); };
  pctHome.Click = [this] { pctHome_Click(); };
  pctInfo.Click = [this] { pctInfo_Click(); };
  MouseMove = [this](Integer, Integer, float, float) { Form_MouseMove(); };
  MouseDown = [this](Integer, Integer, float, float) { Form_MouseDown(); };
  pctHome.MouseMove = [this](Integer, Integer, float, float) { pctHome_MouseMove(); };
  pctEnd.MouseMove = [this](Integer, Integer, float, float) { pctEnd_MouseMove(); };
  pctInfo.MouseMove = [this](Integer, Integer, float, float) { pctInfo_MouseMove(); };
  pctControl.MouseMove = [this](Integer, Integer, float, float) { pctControl_MouseMove(); };
  txtFind.GotFocus = [this] { txtFind_GotFocus(); };
  cmbFind.GotFocus = [this] { cmbFind_GotFocus(); };
  cmbFind.Scroll = [this] { cmbFind_Scroll(); };
  tmrSample.Timer = [this] { tmrSample_Timer(); };
  tmrHide.Timer = [this] { tmrHide_Timer(); };
  pctVolume.MouseDown = [this](Integer b, Integer s, float x, float y) {
    pctVolume_MouseDown(b, s, x, y);
  };
  pctVolume.MouseMove = [this](Integer b, Integer s, float x, float y) {
    pctVolume_MouseMove(b, s, x, y);
  };
  PlayerKeys.Play = [this] { PlayerKeys_Play(); };
  PlayerKeys.Pause = [this] { PlayerKeys_Pause(); };
  PlayerKeys.Stop = [this] { PlayerKeys_Stop(); };
  PlayerKeys.PlayPause = [this] { PlayerKeys_PlayPause(); };
  PlayerKeys.Next = [this] { PlayerKeys_Next(); };
  PlayerKeys.Previous = [this] { PlayerKeys_Previous(); };
  PlayerKeys.Raise = [this] { PlayerKeys_Raise(); };
  PlayerKeys.SetPosition = [this](std::int64_t at) { PlayerKeys_SetPosition(at); };
}

// The start, step by step; the order is what the user sees of it and what each step finds done.
void frmMain::Form_Load() {
  BecomeTheOnlyInstance();  // 1
  // 2. Held until the program ends; nothing ever waits on it.
  app_.InstanceMutex = CreateMutexA(nullptr, True, "VindaroRun");
  PrepareDataFolder();    // 3
  SizeAndCentreWindow();  // 4, 5
  PlaceControls();        // 6
  Refresh();              // 7
  LookAheadAtTheTopmostGroup();
  Show();
  StartIdleAndStopped();  // 8
  ClearUpdateNotice();    // 9
  FindTheSongService();   // 10
  LoadPlayList();         // 11
  program_.Info->Load();  // 12: reads and applies the options; hidden until asked for
  JoinTheTopmostGroup();  // 13
  OpenMixer();            // 14
  AddTheTrayIcon();       // 15
  CheckForUpdate();       // 16
  OfferPlayerKeys();      // 17: the desktop's player controls, where it has them
}

// One instance per logon: a second one asks the first to show itself and leaves without a
// trace; the first shows itself when asked, as the tray's Show does.
void frmMain::BecomeTheOnlyInstance() {
  if (PrevInstance()) {
    AskRunningInstanceToShow();
    EndProgram();
  }
  WhenAskedToShow([this] {
    if (Loaded()) ShowFromOutside();  // an unloaded widget stays gone
  });
}

// The data folder, one level. A plain file of its name counts as existing.
void frmMain::PrepareDataFolder() {
  std::error_code ec;
  const auto folder = DataFolder();
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec)))
    std::filesystem::create_directory(folder, ec);  // failure is left for the file users to meet
  // The only instance now: what a killed run was writing when it died is ours to clear.
  RemoveReplacementLeftovers(folder, {"playlist.txt", "options.cfg", "gdata.xml.dat", "sync.dat"});
  RemoveRunValueLeftovers("Vindaro");  // the start-at-logon entry
}

// Exactly as large as its skin, centred on the whole primary display, even where that leaves
// part of it off screen.
void frmMain::SizeAndCentreWindow() {
  pctBackground.SetPicture(Picture());
  SetWidth(pctBackground.Width() * Screen::TwipsPerPixelX());
  SetHeight(pctBackground.Height() * Screen::TwipsPerPixelY());
  SetLeft(Screen::Width() / 2 - Width() / 2);
  SetTop(Screen::Height() / 2 - Height() / 2);
}

void frmMain::PlaceControls() {
  txtFind.Move(26, 25);
  txtFind.SetHeight(16);
  txtFind.SetWidth(112);
  txtFind.SetBackColor(kFieldGrey);
  cmbFind.Move(20, 40);
  pctControl.Move(160, 15);
  pctEnd.Move(196, 9);
  pctInfo.Move(196, 42);
  pctHome.Move(19, 3);
  pctVolume.Move(102, 8);
  lblWeb.Move(20, 50);
}

void frmMain::StartIdleAndStopped() {
  tmrHide.SetEnabled(true);
  PlayState = 1;
  ShowWhatPlays();
  lblWeb.SetVisible(false);
}

void frmMain::ClearUpdateNotice() {
  app_.SyncVersion.clear();
  app_.SyncNewVersion.clear();
  app_.SyncMessage.clear();
  app_.SyncAction.clear();
  app_.UpdatePending = False;
}

// Where the history lives and where songs are searched. The built-in origins are the widget's
// own song service: started here unless one answers, and not waited for (a search waits when
// it comes too early).
void frmMain::FindTheSongService() {
  app_.PlayListPath = DataFolder() / "playlist.txt";
  app_.Web = LoadWebOrigins(DataFolder() / "web.cfg");
  mdlSongService::StartSongService(app_);
}

// The window is shown before the options are read (12) and joins the topmost group after
// (13). It takes the group the options will give it before it is first shown, so the desktop
// makes its window once, already in that group.
void frmMain::LookAheadAtTheTopmostGroup() {
  const auto path = DataFolder() / "options.cfg";
  std::error_code ec;
  std::optional<std::string> text;
  if (std::filesystem::is_regular_file(path, ec)) text = ReadWholeFile(path);
  SetTopmost(ReadOptions(text.value_or(DefaultOptionsText())).values.onTop == 1);
}

void frmMain::JoinTheTopmostGroup() {
  SetWindowPos(hWnd(), app_.StayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
}

// The tray window adds its icon as it loads, then follows this window's unloading.
void frmMain::AddTheTrayIcon() {
  FrmSysTray& tray = *program_.SysTray;
  tray.Load();
  tray.SetFSys(*this);
  DoEvents();
  Long modify = NIM_MODIFY;
  tray.UpdateIcon(modify);
  DoEvents();
}

void frmMain::ReleaseInstanceMutex() {
  if (app_.InstanceMutex == 0) return;  // whoever came first has done it
  ReleaseMutex(app_.InstanceMutex);
  CloseHandle(app_.InstanceMutex);
  app_.InstanceMutex = 0;
}

void frmMain::QuitProgram() {
  ReleaseInstanceMutex();
  program_.SysTray->Unload();  // which removes the icon
  EndProgram();
}

void frmMain::Form_Unload(Integer& /*cancel*/) {
  ReleaseInstanceMutex();
  // The tray window, listening, follows and removes its icon.
}

void frmMain::Form_Terminate() {
  ReleaseInstanceMutex();
}
