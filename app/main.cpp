/*
 * Loads the main window inside a session that outlives the Program object.
 */
#include "app/Program.h"
#include "platform/Runtime.h"

int main(int argc, char** argv) {
  platform::Session session(argc, argv);
  Program program;
  program.Main->Load();
  return session.Run(*program.Main);
}
