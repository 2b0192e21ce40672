#include "app/frmMain.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
  platform::Session session(argc, argv);
  AppState app;
  frmMain form(app);
  form.Load();
  return session.Run(form);
}
