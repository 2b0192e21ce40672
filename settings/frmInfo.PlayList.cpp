// The history editor of the settings window: the history file as text the user edits, written
// back by Save.
#include <optional>
#include <system_error>

#include "app/Program.h"
#include "platform/Files.h"
#include "rules/Text.h"
#include "search/PlayList.h"
#include "settings/Options.h"
#include "settings/PlayListEditor.h"
#include "settings/frmInfo.h"

using namespace platform;

namespace {

// The history file's bytes, empty when there is none; nothing when there is a file but it
// cannot be read.
std::optional<std::string> HistoryFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::string{};
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return ReadWholeFile(path);
}

}  // namespace

void frmInfo::LoadPlayListToInfo() {
  txtPlayList.SetText("");
  if (const auto file = HistoryFile(app_.PlayListPath))
    txtPlayList.SetText(PlayListEditorText(*file));
  // As the control holds it, which is what it gives back when the user changed nothing.
  shownPlayList_ = txtPlayList.Text();
}

void frmInfo::SavePlayListFromInfo() {
  const Integer size = HistoryLength(txtPlayListSize.Text());
  // Unedited text would write back the history as it was when shown and drop the songs played
  // since; then the current history is written instead.
  const auto file = HistoryFile(app_.PlayListPath);
  const auto lines =
      file ? PlayListLinesToSave(shownPlayList_, txtPlayList.Text(), ReadPlayList(*file), size)
           : PlayListEditorLines(txtPlayList.Text(), size);
  ReplaceFile(app_.PlayListPath, rules::JoinLines(lines));
}

void frmInfo::txtPlayListSize_KeyPress(Integer& keyAscii) {
  keyAscii = SizeFieldKey(keyAscii);
}

void frmInfo::cmdSharePlayList_Click() {
  program_.Main->OpenInBrowser(app_.Web.SiteOrigin + "/blog/playlists/");
}
