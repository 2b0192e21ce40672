// The update notice: fetched at start, read for the running version, shown once, acted on.
#include <chrono>
#include <system_error>

#include "app/Program.h"
#include "platform/Background.h"
#include "platform/Files.h"
#include "platform/Runtime.h"
#include "rules/Version.h"
#include "update/Notice.h"

using namespace platform;

namespace {
// The notice is news, not a need: a slow site gives up soon, and never holds up the widget.
constexpr std::chrono::milliseconds kNoticeTime{8000};
}  // namespace

void frmMain::CheckForUpdate() {
  // 1. Where the notice is fetched to.
  const std::filesystem::path local = DataFolder() / "sync.dat";
  // 2. Fetched beside the windows; the rest follows when it has come. Without a fresh copy
  // nothing is read: an old file left behind is never taken for news.
  std::error_code ec;
  if (std::filesystem::is_regular_file(local, ec)) std::filesystem::remove(local, ec);
  if (std::filesystem::is_regular_file(local, ec)) return;
  URLDownloadToFileLater(
      app_.Web.SiteOrigin + "/images/synch.dat", local.string(), kNoticeTime,
      [this, local](Long result) {
        std::error_code missing;
        if (Loaded())
          NoticeFetched(local, result == 0 && std::filesystem::is_regular_file(local, missing));
      });
}

void frmMain::NoticeFetched(const std::filesystem::path& local, bool fetched) {
  if (!fetched) return;
  // 3.-5. Read: its version, news, message and action, the known ones kept where it is silent.
  const auto file = ReadFileStart(local, kMostNoticeBytes);
  if (!file) return;
  const Notice notice =
      ReadNotice(*file, version::Text(),
                 {app_.SyncVersion, app_.SyncNewVersion, app_.SyncMessage, app_.SyncAction});
  app_.SyncVersion = notice.version;
  app_.SyncNewVersion = notice.newVersion;
  app_.SyncMessage = notice.message;
  app_.SyncAction = notice.action;
  // 6. Whatever it held; a file that cannot go (a read-only folder) changes nothing else.
  std::error_code ec;
  std::filesystem::remove(local, ec);
  // 7. Complete news is pending, and told.
  if (!NoticeComplete(notice)) return;
  app_.UpdatePending = True;
  ShowUpdateAlert();
}

void frmMain::ShowUpdateAlert() {
  // 1. The message comes from the network: the box shows it as plain text.
  MsgBox(app_.SyncMessage, vbInformation, "Vindaro v" + app_.SyncVersion + " alert");
  // 2.
  frmInfo& info = *program_.Info;
  info.cmdUpdate.SetCaption("Update to v" + app_.SyncNewVersion);
  info.cmdUpdate.SetVisible(true);
  // 3.
  if (app_.SyncAction == "END") {
    QuitProgram();
  } else if (app_.SyncAction == "IDL") {
    txtFind.SetEnabled(false);
    cmbFind.SetEnabled(false);
    txtFind.SetVisible(false);
    cmbFind.SetVisible(false);
    pctControl.SetEnabled(false);
  }
}
