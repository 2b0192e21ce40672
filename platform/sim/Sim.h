// The headless back-end for tests: an in-memory desktop that records what the program did,
// and lets a test raise what the user or the system would.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Control.h"
#include "platform/Form.h"
#include "platform/MediaKeys.h"
#include "platform/Win32.h"
#include "platform/common/Backend.h"

namespace sim {

// Thrown by EndProgram: the test catches it where the desktop would have exited.
struct ProgramEnded {};

struct MessageBoxShown {
  std::string prompt;
  int buttons = 0;
  std::string title;
};

struct State {
  struct Screen {
    int widthPx = 1280;
    int heightPx = 1024;
    double twipsPerPixelX = 15;
    double twipsPerPixelY = 15;
    platform::POINTAPI cursor;       // screen pixels
    bool cursorReadable = true;      // when false, GetCursorPos fails
    int mousePointer = 0;            // Screen.MousePointer now
    std::vector<int> mousePointers;  // every value it was set to, in order
  } screen;

  struct Session {
    std::string appdata;                             // value of "appdata"
    std::map<std::string, std::string> environment;  // further variables (HOME …)
    bool otherInstance = false;                      // another instance already runs
    bool instanceDecided = false;
    bool instanceIsSecond = false;
    std::function<void()> askedToShow;  // what the program set with WhenAskedToShow
    bool ended = false;
    bool mainFormClosed = false;
    std::vector<MessageBoxShown> messageBoxes;
    // What the user answers the next Yes/No boxes, in order; with none left, the default button.
    std::deque<int> messageBoxAnswers;
    std::vector<std::pair<std::string, std::string>> traces;  // area, text
    std::deque<std::function<void()>> pending;  // window messages waiting for DoEvents
  } session;

  // The web: the answer body for each URL; a URL without one fails and leaves no file.
  struct Web {
    std::map<std::string, std::string> answers;
    std::vector<std::string> fetched;       // URLs asked for, in order
    std::vector<int> pointerWhileFetching;  // Screen.MousePointer during each fetch
  } web;

  // Programs started beside the widget: each one's program and arguments, in order. A URL
  // answers WebAnswers and AwaitCompanion when `web` has an answer for it.
  struct Companions {
    std::vector<std::vector<std::string>> started;
    std::vector<std::string> probed;   // WebAnswers, in order
    std::vector<std::string> awaited;  // AwaitCompanion, in order
    bool startable = true;             // false: StartCompanion fails
    bool running = true;               // false: the one started last has ended
    bool diesAtOnce = false;           // a started one ends before it answers
    bool portHeld = false;             // another program holds the port (LocalPortFree)
    // What the web answers once a companion has started (a service that came back).
    std::map<std::string, std::string> answersOnStart;
  } companions;

  struct Shell {
    std::vector<std::string> movies;  // every LoadMovie URL, in order
    struct Load {
      platform::PlayerControl* player = nullptr;  // null once its window unloaded
      std::uint64_t number = 0;                   // its MovieNumber
    };
    std::vector<Load> loads;           // beside `movies`: who loaded each, as which
    std::vector<std::string> opened;   // every ShellExecuteA file, in order
    bool opens = true;                 // false: no browser can be started
    std::vector<std::string> claimed;  // names claimed by mutexes, in order
  } shell;

  // The Run key's values by name, and the program's own path.
  struct Registry {
    std::map<std::string, platform::backend::RunValue> run;
    bool writable = true;  // when false, writing or deleting a value fails
    std::string ownPath = "/opt/vindaro/bin/vindaro";
  } registry;

  // Timers that rest while the cursor rests: what their last tick saw.
  struct Rest {
    platform::POINTAPI cursor;
    bool cursorReadable = true;
    std::size_t activity = 0;
  };
  std::map<const platform::TimerControl*, Rest> resting;

  // Mixer devices in order (the first is device 0): by default one whose speakers have a
  // volume control of 0…65535. Every value a device took or refused is recorded.
  struct SimMixer {
    platform::backend::MixerInfo info{"Sim speakers"};
    bool takesValues = true;            // false: every write fails
    std::vector<std::int32_t> written;  // values asked for, in order
  };
  struct Sound {
    std::vector<SimMixer> mixers{SimMixer{}};
    int opened = 0;  // successful mixerOpen calls
  } sound;

  struct Memory {
    int allocationsLeft = -1;  // global blocks that may still be had; -1 for no limit
  } memory;

  // The notification area: every Shell_NotifyIconA call with the record's bytes, and the icons
  // shown now, by window and number.
  struct Tray {
    struct Record {
      platform::UINT message = 0;
      std::vector<std::uint8_t> bytes;
    };
    std::vector<Record> records;
    std::map<std::pair<platform::HWND, platform::UINT>, platform::backend::TrayIcon> shown;
    bool available = true;  // false: the desktop has no notification area
  } tray;

  // Pop-up menus: each one popped up (by name), and the item the user picks at the next one
  // (by name; empty: the menu is dismissed).
  struct Menus {
    std::vector<std::string> popped;
    std::string choose;
  } menus;

  // The desktop's player controls: whether it has them, the keys the program offered there,
  // and how often the program told them of a change.
  struct MediaPanel {
    bool available = true;
    platform::MediaKeys* offered = nullptr;
    int updates = 0;
  } mediaKeys;

  // Desktop notifications shown: summary and body.
  std::vector<std::pair<std::string, std::string>> notifications;

  std::vector<std::string> calls;  // platform calls and window events, in order
};

State& Desktop();
void Reset();  // a fresh desktop for the next test

// How many recorded calls start with `prefix`.
int CountCalls(const std::string& prefix);

// A mutex the program created; nothing for any other handle.
std::optional<platform::backend::MutexState> Mutex(platform::HANDLE handle);

// A value of the Run key, put there as another program would; and the value as it is now
// (nothing when there is none).
void SetRegistryValue(const std::string& name, std::uint32_t type, std::vector<std::uint8_t> data);
std::optional<platform::backend::RunValue> RegistryValue(const std::string& name);
// Registry keys opened and not yet closed.
std::size_t OpenRegistryKeys();

// The user or the system acts.
// One tick, if the timer is enabled and wired. A timer that rests while the cursor rests
// (TimerControl::IdleWhileCursorRests) skips the tick, as the desktop does, when neither the
// cursor nor anything else changed since its last tick.
void FireTimer(platform::TimerControl& timer);
void CloseFromOutside(platform::Form& form);  // a close request to the window
// The user types `text` at the end of a text box, key by key: KeyPress sees each character
// first and may cancel it; "\b" is backspace; MaxLength stops what would go past it.
void Type(platform::TextBox& box, std::string text);
// The user clicks a check box (checked ↔ unchecked; grayed becomes checked), then Click.
void Toggle(platform::CheckBox& box);
// The user presses a button.
void Press(platform::CommandButton& button);
// Movie `index` (counted in shell.movies from 0) stops by itself, as a song that played to its
// end or, `failed`, could not be loaded or played; the player raises SongEnded only if it is
// still its latest.
void MovieEnds(std::size_t index, bool failed = false);
// The user presses a key of the desktop's player controls; nothing when the program offered
// none.
enum class MediaKey { Play, Pause, Stop, PlayPause, Next, Previous, Raise };
void PressMediaKey(MediaKey key);
// The user acts on the first icon shown in the notification area (its message number:
// WM_LBUTTONUP …; WM_MOUSEMOVE for the pointer over it). Nothing when no icon is shown.
void TrayAction(platform::UINT code);
// A later start of the program asks this one to show itself (nothing when no handler is set).
void AskToShow();

}  // namespace sim
