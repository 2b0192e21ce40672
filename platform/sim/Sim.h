// The headless back-end's controls for tests: an in-memory desktop that records what
// the program did, and lets a test raise what the user or the system would.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/Win32.h"

namespace sim {

// Thrown by EndProgram: the test catches it where the desktop would have exited.
struct ProgramEnded {};

struct MessageBoxShown {
  std::string prompt;
  int buttons = 0;
  std::string title;
};

struct Mutex {
  std::string name;
  bool owned = false;
  bool closed = false;
};

struct State {
  // The desktop.
  int screenWidthPx = 1280;
  int screenHeightPx = 1024;
  double twipsPerPixelX = 15;
  double twipsPerPixelY = 15;
  std::string appdata;         // value of "appdata"
  bool otherInstance = false;  // another instance already runs

  // What the program did.
  std::vector<std::string> calls;  // platform calls and window events, in order
  std::vector<MessageBoxShown> messageBoxes;
  std::map<platform::HANDLE, Mutex> mutexes;
  bool ended = false;
  bool mainFormClosed = false;

  // The web: the answer body for each URL; a URL without one fails and leaves no file.
  std::map<std::string, std::string> answers;
  std::vector<std::string> fetched;  // URLs asked for, in order

  // The cursor, in screen pixels; when it cannot be read, GetCursorPos fails.
  platform::POINTAPI cursor;
  bool cursorReadable = true;

  // The player and the desktop's URL opener.
  std::vector<std::string> movies;  // every LoadMovie URL, in order
  std::vector<std::string> opened;  // every ShellExecuteA file, in order

  // Window messages waiting for DoEvents.
  std::deque<std::function<void()>> pending;

  platform::HANDLE nextHandle = 0x100;
  bool instanceDecided = false;
  bool instanceIsSecond = false;
};

State& Desktop();
void Reset();  // a fresh desktop for the next test

// How many recorded calls start with `prefix`.
int CountCalls(const std::string& prefix);

// The user or the system acts.
void FireTimer(platform::TimerControl& timer);  // one tick, if enabled and wired
void CloseFromOutside(platform::Form& form);    // a close request to the window

}  // namespace sim
