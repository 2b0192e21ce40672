// The running program: its session with the desktop, the screen, message boxes,
// the environment, and the ways it ends.
#pragma once

#include <functional>
#include <string>

#include "platform/Types.h"

namespace platform {

class Form;

// Brings the desktop up for the whole run; declare it first in main().
class Session {
 public:
  Session(int argc, char** argv);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the message loop until `mainForm` has been closed; returns the exit code.
  int Run(Form& mainForm);
};

// Screen.MousePointer values: the pointer over every window of the program.
constexpr int vbDefault = 0;
constexpr int vbHourglass = 11;

namespace Screen {
double Width();  // twips, the whole primary display
double Height();
double TwipsPerPixelX();
double TwipsPerPixelY();
// Screen.MousePointer = …: vbHourglass while the program makes the user wait, vbDefault after.
void SetMousePointer(int pointer);
int MousePointer();
}  // namespace Screen

// Lets the window messages that are waiting now run, then returns.
void DoEvents();

// Message box styles and answers.
constexpr int vbOKOnly = 0;
constexpr int vbYesNo = 4;
constexpr int vbCritical = 16;
constexpr int vbQuestion = 32;
constexpr int vbExclamation = 48;
constexpr int vbInformation = 64;
constexpr int vbDefaultButton2 = 256;
constexpr int vbOK = 1;
constexpr int vbYes = 6;
constexpr int vbNo = 7;
int MsgBox(const std::string& prompt, int buttons, const std::string& title);

// True when another instance of this program runs in the same logon. The first call
// decides and keeps this instance's claim until the process ends.
bool PrevInstance();

// In a later start (PrevInstance() was true): asks the running instance to show its widget.
// Returns within about a second whatever the running one does; shows and writes nothing.
void AskRunningInstanceToShow();

// What the running instance does when a later start asks it to show itself: `handler` runs
// between other window messages, once for each ask. One handler; null for none.
void WhenAskedToShow(std::function<void()> handler);

// A line of diagnostics about `area` ("fetch", "player", "shell" …): what the program otherwise
// keeps to itself. Silent unless the user asked for it; never shown in a window.
void Trace(const std::string& area, const std::string& text);

// Ends the program at once: no close handler of any window runs.
[[noreturn]] void EndProgram();

// True once EndProgram has run (only ever seen by tests: on the desktop it does not return).
bool ProgramEnded();

// An environment variable, its name in any letter case; empty when unset.
// "appdata" falls back to the desktop's per-user configuration folder.
std::string Environ(const std::string& name);

// The running program's own file as a full path, which starts it again (folder, separator,
// file name); empty when the system cannot tell.
std::string OwnPath();

}  // namespace platform
