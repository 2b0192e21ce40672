// The search history: the file behind the drop-down list.
#include <system_error>

#include "app/frmMain.h"
#include "platform/Files.h"
#include "search/PlayList.h"

void frmMain::LoadPlayList() {
  cmbFind.Clear();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(app_.PlayListPath, ec)) return;
  const auto text = platform::ReadWholeFile(app_.PlayListPath);
  if (!text) return;  // unreadable: as good as no history
  for (auto& entry : ReadPlayList(*text)) cmbFind.AddItem(std::move(entry));
  if (cmbFind.ListCount() > 0) txtFind.SetText(cmbFind.List()[0]);
}

void frmMain::AddToPlayList(const std::string& newEntry) {
  // Written beside the old file and renamed over it: a crash or a full disk midway leaves the
  // old history whole instead of an empty or half-written file.
  platform::ReplaceFile(app_.PlayListPath,
                        WritePlayList(newEntry, cmbFind.List(), app_.PlayListSize));
  LoadPlayList();
}
