// The song search, the player and the buttons around it.
#include "app/frmMain.h"
#include "companion/mdlSongService.h"
#include "platform/Files.h"
#include "platform/Runtime.h"
#include "rules/Text.h"
#include "search/SearchAnswer.h"
#include "search/SearchWords.h"
#include "search/mdlDownload.h"
#include "settings/Options.h"

using namespace platform;

namespace {
constexpr Integer kEnter = 13;
constexpr OleColor kFieldText = 0x000000;
constexpr OleColor kSearchingText = 0x606060;  // the typed name, greyed while it is searched for
}  // namespace

std::optional<std::string> frmMain::FetchAnswer(const std::string& searchText, bool online) {
  const auto answerFile = DataFolder() / "gdata.xml.dat";
  const auto fetch = [&] {
    return mdlDownload::DownloadFile(SearchUrl(app_.Web.SearchApiOrigin, searchText, online),
                                     answerFile, True) &&
           std::filesystem::is_regular_file(answerFile);
  };
  // A search the library cannot answer goes online and takes seconds.
  ShowSearching(true);
  // The widget's own service may have gone: started again, the search goes on once.
  bool fetched = fetch();
  if (!fetched && mdlSongService::ReviveSongService(app_)) fetched = fetch();
  ShowSearching(false);
  if (!fetched) return std::nullopt;
  app_.SearchAnswered = True;
  std::string answer = ReadWholeFile(answerFile).value_or("");
  std::error_code ignored;
  std::filesystem::remove(answerFile, ignored);
  return answer;
}

void frmMain::ShowSearching(bool searching) {
  Screen::SetMousePointer(searching ? vbHourglass : vbDefault);
  txtFind.SetForeColor(searching ? kSearchingText : kFieldText);
  txtFind.SetToolTipText(searching ? "Searching..." : "");
}

bool frmMain::AskOnlineSearch(const std::string& searchText) {
  // No is the button Enter presses: a key meant for the field never says yes.
  const bool yes = MsgBox(OnlineSearchQuestion(searchText), vbYesNo | vbQuestion | vbDefaultButton2,
                          "Vindaro") == vbYes;
  app_.OnlineSearch = yes ? 1 : 0;
  const auto options = DataFolder() / "options.cfg";
  if (const auto text = ReadWholeFile(options))
    AppendToFile(options, OptionLineToAppend(*text, OnlineSearchLine(yes)));
  Trace("songs", yes ? "online search allowed" : "online search declined");
  return yes;
}

void frmMain::TellOnlineProblem(const std::string& cause) {
  const OnlineProblemWords words = WordsForOnlineProblem(cause);
  const bool first = app_.OnlineProblemsTold.insert(cause).second;
  MsgBox(first ? words.first : words.again, vbOKOnly | vbExclamation, "Vindaro");
}

void frmMain::PlaySong(const std::string& searchText) {
  mdlSongService::AwaitSongService(app_);
  const Boolean serviceToldBefore = app_.SongServiceTold;
  std::optional<std::string> answer = FetchAnswer(searchText, app_.OnlineSearch == 1);
  // Before a search first leaves the machine, the user is asked.
  if (answer && app_.OnlineSearch == OptionValues::kNotAsked &&
      AnswerProblem(*answer) == "online-off" && AskOnlineSearch(searchText))
    answer = FetchAnswer(searchText, true);
  const std::string firstLine(answer ? rules::FirstLine(*answer) : std::string_view());
  if (answer) DoEvents();
  if (firstLine.empty()) {
    Trace("songs", "no answer to the search for \"" + searchText + "\"");
    // The user who has just heard that the song service cannot run hears nothing more now.
    if (app_.SongServiceTold && !serviceToldBefore) return;
    MsgBox(NoAnswerWords(app_.SongServiceTold != False), vbOKOnly | vbExclamation, "Vindaro");
    return;
  }

  const auto id = CutVideoId(firstLine, app_.Web.VideoSiteDomain);
  Trace("songs", id ? "video id " + *id + " found for \"" + searchText + "\""
                    : "no video id of " + app_.Web.VideoSiteDomain + " in the answer for \"" +
                          searchText + "\"");
  if (!id) {
    // Online search is off (the user said no) or found nothing: the song was not found. Any
    // other reason is no fault of the input, and is told as it is.
    const auto problem = AnswerProblem(*answer);
    if (problem && *problem != "online-off") {
      Trace("songs", "online search failed: " + *problem);
      TellOnlineProblem(*problem);
      return;
    }
    MsgBox("The song name was not found! Please check your input.", vbOKOnly | vbInformation,
           "Vindaro");
    return;
  }

  PlayUrl = app_.Web.VideoSiteOrigin + "/v/" + *id + "&autoplay=1";
  StopUrl = app_.Web.VideoSiteOrigin + "/v/" + *id;
  WatchUrl = app_.Web.VideoSiteOrigin + "/watch?v=" + *id;
  SongVideoId = *id;
  SongTitle = FirstEntryTitle(*answer).value_or(searchText);
  SongArtist = FirstEntryArtist(*answer).value_or("");
  Flash.LoadMovie(0, PlayUrl);

  pctControl.SetPicture(pctStop.Picture());
  PlayState = 0;
  PlayerKeys.SetSong(SongTitle, SongArtist, FirstEntryLength(*answer).value_or(0),
                     FirstEntryArt(*answer).value_or(""));
  ShowWhatPlays();
  TellSongStarts();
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
  if (Flash.EndedInFailure()) TellSongFailed();
}

void frmMain::TellSongFailed() {
  const auto file = DataFolder() / "problem.dat";
  std::optional<std::string> cause;
  if (mdlDownload::DownloadFile(
          app_.Web.VideoSiteOrigin + "/problem?v=" + EncodeQueryValue(SongVideoId), file, True)) {
    cause = ProblemCause(ReadWholeFile(file).value_or(""));
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
  }
  Trace("songs", "\"" + SongTitle + "\" could not be played" + (cause ? ": " + *cause : ""));
  const OnlineProblemWords words = WordsForFailedSong(cause.value_or(""));
  const bool first = app_.OnlineProblemsTold.insert("play:" + cause.value_or("")).second;
  MsgBox(first ? words.first : words.again, vbOKOnly | vbExclamation, "Vindaro");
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
  OpenInBrowser(WatchUrl);
}
