// The settings window's definition and its options: read from options.cfg at load, applied to
// the program, written back by Save.
#include "settings/frmInfo.h"

#include <system_error>

#include "app/Program.h"
#include "platform/Files.h"
#include "platform/Runtime.h"
#include "rules/Number.h"
#include "rules/Text.h"
#include "rules/Version.h"
#include "settings/Options.h"
#include "settings/mdlStartup.h"

using namespace platform;

namespace {

// The height of the online search box's row, in twips.
constexpr double kOnlineRow = 300;

// The window is laid out in twips; controls take pixels of the screen it is on.
int PixelsX(double twips) {
  return static_cast<int>(rules::RoundHalfEven(twips / Screen::TwipsPerPixelX()));
}
int PixelsY(double twips) {
  return static_cast<int>(rules::RoundHalfEven(twips / Screen::TwipsPerPixelY()));
}
void Place(Control& control, double left, double top, double width, double height) {
  control.Move(PixelsX(left), PixelsY(top));
  control.SetWidth(PixelsX(width));
  control.SetHeight(PixelsY(height));
}

}  // namespace

frmInfo::frmInfo(Program& program) : Form("frmInfo"), program_(program), app_(program.App) {
  MakeWindowWhenShown();
  Define();
  Wire();
}

frmInfo::~frmInfo() {
  RaiseTerminate();
}

void frmInfo::Define() {
  SetCaption(":: Vindaro - Info - Settings ::");
  SetIcon(LoadResPicture("icon-32"));
  SetBorderStyle(Border::FixedDialog);
  SetCentreOnShow(true);
  // Taller by one row than the first design: the online search box sits below the others.
  SetWidth(4080);
  SetHeight(4992 + kOnlineRow);

  const auto label = [](Label& l, const char* caption) {
    l.SetCaption(caption);
    l.SetAutoSize(true);
  };
  label(lblVersion, "Current Version:");
  lblVersion.SetTransparent(true);
  Place(lblVersion, 120, 120, 1128, 192);
  cmdUpdate.SetCaption("Update to vX.X.X");
  cmdUpdate.SetVisible(false);
  Place(cmdUpdate, 2400, 120, 1572, 372);

  chkAutohide.SetCaption("Autohide Vindaro on idle ");
  Place(chkAutohide, 120, 480, 2772, 252);
  chkOnTop.SetCaption("Always show Vindaro on top of other windows");
  Place(chkOnTop, 120, 720, 3612, 372);
  chkStartup.SetCaption("Automatically start Vindaro when Windows starts");
  Place(chkStartup, 120, 1080, 3852, 252);
  chkOnline.SetCaption("Search the video site for songs not in my library");
  Place(chkOnline, 120, 1380, 3852, 252);
  for (CheckBox* box : {&chkAutohide, &chkOnTop, &chkStartup, &chkOnline}) box->SetValue(0);

  framePlaylist.SetCaption("Playlist History");
  Place(framePlaylist, 120, 1440 + kOnlineRow, 3852, 2892);
  for (Control* inside : std::initializer_list<Control*>{&lblPlaylist1, &txtPlayListSize,
                                                         &lblPlaylist2, &lblPlayList3, &txtPlayList,
                                                         &lblPlayList4, &cmdSharePlayList})
    inside->SetContainer(framePlaylist);
  label(lblPlaylist1, "Keep history for");
  lblPlaylist1.SetTransparent(true);
  Place(lblPlaylist1, 120, 240, 1104, 192);
  txtPlayListSize.SetMaxLength(3);
  txtPlayListSize.SetText("");
  Place(txtPlayListSize, 1320, 240, 372, 288);
  label(lblPlaylist2, "last songs");
  Place(lblPlaylist2, 1800, 240, 732, 192);
  label(lblPlayList3, "You can edit your playlist right here:");
  Place(lblPlayList3, 120, 600, 2508, 192);
  txtPlayList.SetMultiLine(true);
  txtPlayList.SetScrollBars(TextBox::Bars::Both);
  txtPlayList.SetText("");
  Place(txtPlayList, 120, 840, 3612, 1572);
  label(lblPlayList4, "Share it online with your friends");
  Place(lblPlayList4, 120, 2520, 2172, 192);
  // Inside the frame a screen reader would name both fields after its caption.
  txtPlayListSize.SetAccessibleName("Songs kept in the history");
  txtPlayList.SetAccessibleName("Your playlist");
  cmdSharePlayList.SetCaption("Share");
  Place(cmdSharePlayList, 2400, 2520, 612, 252);

  cmdEnd.SetCaption("Quit Vindaro");
  Place(cmdEnd, 120, 4560 + kOnlineRow, 1212, 372);
  cmdSave.SetCaption("Save");
  Place(cmdSave, 2040, 4560 + kOnlineRow, 852, 372);
  cmdCancel.SetCaption("Cancel");
  cmdCancel.SetCancel(true);
  Place(cmdCancel, 3120, 4560 + kOnlineRow, 852, 372);

  // One small font throughout: the layout is in fixed pixels.
  for (Control* control : Controls()) control->SetFont({"Sans", 7.5, 0});

  OptionsPath.clear();
  AutoHideSeen = StayOnTopSeen = StartupSeen = PlayListSizeSeen = False;
  OnlineSet = False;
  shownPlayList_.clear();
}

void frmInfo::Wire() {
  cmdUpdate.Click = [this] { cmdUpdate_Click(); };
  cmdSave.Click = [this] { cmdSave_Click(); };
  chkOnline.Click = [this] { OnlineSet = True; };
  cmdCancel.Click = [this] { cmdCancel_Click(); };
  cmdEnd.Click = [this] { cmdEnd_Click(); };
  cmdSharePlayList.Click = [this] { cmdSharePlayList_Click(); };
  txtPlayListSize.KeyPress = [this](Integer& key) { txtPlayListSize_KeyPress(key); };
}

void frmInfo::Form_Load() {
  // An unloaded window forgets everything: each load starts from the design.
  Define();
  // 1. The version that runs.
  lblVersion.SetCaption("Current version: " + version::Text());
  // 2. Where the options live.
  OptionsPath = DataFolder() / "options.cfg";
  // 3. Read (made with the defaults when missing), applied, and the history put in the editor.
  LoadOptions();
  ApplySettings();
  LoadPlayListToInfo();
}

void frmInfo::LoadOptions() {
  AutoHideSeen = StayOnTopSeen = StartupSeen = PlayListSizeSeen = False;

  std::error_code ec;
  std::optional<std::string> text;
  if (std::filesystem::is_regular_file(OptionsPath, ec)) {
    text = ReadWholeFile(OptionsPath);
  } else if (!std::filesystem::exists(std::filesystem::symlink_status(OptionsPath, ec))) {
    if (ReplaceFile(OptionsPath, DefaultOptionsText())) text = ReadWholeFile(OptionsPath);
  }
  // A file that cannot be made or read (a read-only data folder, a folder of that name, no
  // permission): the defaults are the working values, and nothing is written.
  if (!text) text = DefaultOptionsText();

  const OptionsRead read = ReadOptions(*text);
  AutoHideSeen = Boolean(read.seen.autoHide);
  StayOnTopSeen = Boolean(read.seen.onTop);
  StartupSeen = Boolean(read.seen.startup);
  PlayListSizeSeen = Boolean(read.seen.playListSize);
  // Unseen keys keep their defaults in `read.values`.
  chkAutohide.SetValue(read.values.autoHide);
  chkOnTop.SetValue(read.values.onTop);
  chkStartup.SetValue(read.values.startup);
  txtPlayListSize.SetText(read.values.playListSize);
  // Not asked yet shows unchecked; nothing goes online until the user says so.
  app_.OnlineSearch = read.values.onlineSearch;
  chkOnline.SetValue(app_.OnlineSearch == 1 ? 1 : 0);
  app_.NotifySongs = Boolean(read.values.notifySongs == 1);

  const std::string missing = OptionsToAppend(*text, read.seen);
  for (const std::string_view line : rules::SplitLines(missing)) AppendOption(std::string(line));
}

void frmInfo::AppendOption(const std::string& line) {
  AppendToFile(OptionsPath, line + "\r\n");
}

void frmInfo::ApplySettings() {
  frmMain& main = *program_.Main;
  // 1.
  app_.AutoHide = Boolean(chkAutohide.Value() == 1);
  app_.StayOnTop = Boolean(chkOnTop.Value() == 1);
  // 2. Written or removed every time, so the entry follows the program where it moved.
  mdlStartup::SetStartup("Vindaro", OwnPath(), Boolean(chkStartup.Value() == 1));
  // 3. A text no number can be read from counts as empty.
  txtPlayListSize.SetText(AppliedSizeText(txtPlayListSize.Text()));
  app_.PlayListSize = HistoryLength(txtPlayListSize.Text());
  // 4.
  SetWindowPos(main.hWnd(), app_.StayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE);
  // 5. This also brings back a widget the close button hid.
  if (!app_.AutoHide) {
    main.Show();
    main.SetNormalPictures();
    main.tmrHide.SetEnabled(true);
  }
  // 6.
  if (!app_.SyncNewVersion.empty() && app_.UpdatePending) {
    cmdUpdate.SetCaption("Update to v" + app_.SyncNewVersion);
    cmdUpdate.SetVisible(true);
  }
}

void frmInfo::cmdSave_Click() {
  ApplySettings();
  // Replaced whole: a crash or a full disk midway leaves the old options.
  if (OnlineSet || app_.OnlineSearch != OptionValues::kNotAsked)
    app_.OnlineSearch = chkOnline.Value() == 1 ? 1 : 0;
  ReplaceFile(OptionsPath, SavedOptionsText({chkAutohide.Value(), chkOnTop.Value(),
                                             chkStartup.Value(), txtPlayListSize.Text(),
                                             app_.OnlineSearch, app_.NotifySongs ? 1 : 0}));
  SavePlayListFromInfo();
  program_.Main->LoadPlayList();
  Unload();
}

void frmInfo::cmdCancel_Click() {
  Unload();
}

void frmInfo::cmdEnd_Click() {
  program_.Main->QuitProgram();
}
