// The song search, the player and the buttons around it.
#include "app/frmMain.h"
#include "companion/mdlSongService.h"
#include "platform/Files.h"
#include "platform/Runtime.h"
#include "rules/Text.h"
#include "search/SearchAnswer.h"
#include "search/mdlDownload.h"

using namespace platform;

namespace {
constexpr Integer kEnter = 13;
}

void frmMain::PlaySong(const std::string& searchText) {
  const auto answerFile = DataFolder() / "gdata.xml.dat";
  std::string answer;
  std::string firstLine;

  mdlSongService::AwaitSongService(app_);
  const auto fetch = [&] {
    return mdlDownload::DownloadFile(SearchUrl(app_.Web.SearchApiOrigin, searchText), answerFile,
                                     True) &&
           std::filesystem::is_regular_file(answerFile);
  };
  // A search the library cannot answer goes online and takes seconds.
  Screen::SetMousePointer(vbHourglass);
  // The widget's own service may have gone: started again, the search goes on once.
  bool fetched = fetch();
  if (!fetched && mdlSongService::ReviveSongService(app_)) fetched = fetch();
  Screen::SetMousePointer(vbDefault);
  if (fetched) app_.SearchAnswered = True;
  if (fetched) {
    answer = ReadWholeFile(answerFile).value_or("");
    firstLine = rules::FirstLine(answer);
    std::error_code ignored;
    std::filesystem::remove(answerFile, ignored);
    DoEvents();
  }
  if (firstLine.empty()) {  // no answer: nothing to say
    Trace("songs", "no answer to the search for \"" + searchText + "\"");
    return;
  }

  const auto id = CutVideoId(firstLine, app_.Web.VideoSiteDomain);
  Trace("songs", id ? "video id " + *id + " found for \"" + searchText + "\""
                    : "no video id of " + app_.Web.VideoSiteDomain + " in the answer for \"" +
                          searchText + "\"");
  if (!id) {
    MsgBox("The song name was not found! Please check your input.", vbOKOnly | vbInformation,
           "Vindaro");
    return;
  }

  PlayUrl = app_.Web.VideoSiteOrigin + "/v/" + *id + "&autoplay=1";
  StopUrl = app_.Web.VideoSiteOrigin + "/v/" + *id;
  WatchUrl = app_.Web.VideoSiteOrigin + "/watch?v=" + *id;
  SongTitle = FirstEntryTitle(answer).value_or(searchText);
  Flash.LoadMovie(0, PlayUrl);

  pctControl.SetPicture(pctStop.Picture());
  PlayState = 0;
  PlayerKeys.SetSong(SongTitle, FirstEntryArtist(answer).value_or(""),
                     FirstEntryLength(answer).value_or(0));
  ShowWhatPlays();
  lblWeb.SetVisible(true);
  AddToPlayList(txtFind.Text());
}

void frmMain::txtFind_KeyPress(Integer& keyAscii) {
  IdleTime = 0;
  ComboBoxOpenList(cmbFind, false);
  if (keyAscii != kEnter) return;
  keyAscii = 0;
  pctControl.SetPicture(pctPlay.Picture());
  PlaySong(txtFind.Text());
}

void frmMain::cmbFind_Click() {
  IdleTime = 0;
  txtFind.SetText(cmbFind.Text());
  pctControl.SetPicture(pctPlay.Picture());
  PlayState = 1;
  ShowWhatPlays();
  lblWeb.SetVisible(false);
  PlaySong(cmbFind.Text());
}

void frmMain::cmbFind_KeyPress(Integer& keyAscii) {
  IdleTime = 0;
  ComboBoxOpenList(cmbFind, false);
  if (keyAscii != kEnter) return;
  keyAscii = 0;
  PlaySong(cmbFind.Text());
}

void frmMain::pctControl_Click() {
  if (PlayState == 0) {
    PlayState = 1;
    ShowWhatPlays();
    lblWeb.SetVisible(false);
    pctControl.SetPicture(pctPlay.Picture());
    Flash.LoadMovie(0, StopUrl);
  } else {
    pctControl.SetPicture(pctPlay.Picture());
    PlaySong(txtFind.Text());
  }
}

// The play/stop button and the watch link name the song while it plays.
void frmMain::ShowWhatPlays() {
  const bool playing = PlayState == 0;
  pctControl.SetAccessibleName(playing ? "Stop" : "Play");
  pctControl.SetToolTipText(playing ? "Stop: " + SongTitle : "Play");
  const std::string watch = playing ? "Watch: " + SongTitle : "Watch the song's page";
  lblWeb.SetAccessibleName(watch);
  lblWeb.SetToolTipText(watch);
  TellPlayState();
}

// The song played to its end or could not be played: the widget stops as the button would
// stop it, with nothing left for the player to do. (The player reports only the end of the
// song it was given last, so the end of a replaced song never stops the new one.)
void frmMain::Flash_SongEnded() {
  if (PlayState != 0) return;
  PlayState = 1;
  ShowWhatPlays();
  lblWeb.SetVisible(false);
  pctControl.SetPicture(pctPlay.Picture());
}

void frmMain::lblWeb_MouseMove() {
  lblWeb.SetCaption(":: watch on youtube ::");
}

void frmMain::lblWeb_Click() {
  Flash.LoadMovie(0, StopUrl);
  PlayState = 1;
  ShowWhatPlays();
  lblWeb.SetVisible(false);
  pctControl.SetPicture(pctPlay.Picture());
  ShellExecuteA(0, "open", WatchUrl.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
