// Saves the settings over and over, as a person pressing Save would, until it is killed. Says
// "saving" on the descriptor it is given once the first Save is done.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/Program.h"
#include "platform/sim/Sim.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  sim::Reset();
  sim::Desktop().session.appdata = argv[1];
  const int ready = std::atoi(argv[2]);
  Program program;
  try {
    program.Main->Load();
    for (long i = 0;; ++i) {
      platform::Raise(program.Main->pctInfo.Click);
      program.Info->txtPlayListSize.SetText(i % 2 ? "10" : "11");
      sim::Press(program.Info->cmdSave);
      if (i == 0) {
        (void)!::write(ready, "saving\n", 7);
        ::close(ready);
      }
    }
  } catch (const sim::ProgramEnded&) {
    return 1;
  }
}
