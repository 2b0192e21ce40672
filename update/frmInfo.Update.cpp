// The settings window's update button: the download page in the user's browser.
#include "settings/frmInfo.h"
#include "app/Program.h"

using namespace platform;

void frmInfo::cmdUpdate_Click() {
  program_.Main->OpenInBrowser(app_.Web.SiteOrigin + "/blog/download");
}
