// The widget's command line, read before the toolkit opens a display, so that asking for help
// or the version works anywhere and a mistyped option starts nothing.
#pragma once

#include <string>

namespace platform::desktop {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  std::string text;  // what to print: the help, the version, or why the line was refused
  bool verbose = false;
  bool platformArgument = false;  // Qt's -platform was given
};

// Reads the arguments. Qt's own options (-platform, -display, -style …) are accepted and left
// for the toolkit; anything else unknown, or any argument that is not an option, is refused.
CommandLine ReadCommandLine(int argc, char** argv);

// Exit code of a refused command line, as command-line tools use for wrong usage.
constexpr int kUsageExitCode = 2;

}  // namespace platform::desktop
