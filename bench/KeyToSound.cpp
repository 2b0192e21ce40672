// Enter to first sound, timed inside one process: input comes through XTest (no helper program
// starts between the keys) and the player's WAV output is polled every 0.2 ms.
// Usage: key_to_sound typed|pasted|next X Y TITLE WAV [NEXT_TITLE]
//   typed:  the pointer to (X, Y), a click, TITLE typed a key each 20 ms, Enter 0.2 s later.
//   pasted: the pointer from a corner to (X, Y), a click, TITLE and Enter at once.
//   next:   as typed; once TITLE has played to its end, NEXT_TITLE replaces it and is timed.
// Prints "enter MS" (Enter to the first sample) and, for pasted, "pointer MS" (the pointer's
// arrival to the first sample).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr long kHeader = 68;  // what the player writes before the first sample

long SizeOf(const char* file) {
  struct stat s {};
  return ::stat(file, &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

void Key(Display* x, KeySym sym, bool shift) {
  const KeyCode code = XKeysymToKeycode(x, sym);
  const KeyCode shiftCode = XKeysymToKeycode(x, XK_Shift_L);
  if (shift) XTestFakeKeyEvent(x, shiftCode, True, 0);
  XTestFakeKeyEvent(x, code, True, 0);
  XTestFakeKeyEvent(x, code, False, 0);
  if (shift) XTestFakeKeyEvent(x, shiftCode, False, 0);
}

void Type(Display* x, const std::string& text, int delayMs) {
  for (const char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    const KeySym sym =
        c == ' ' ? XK_space : XStringToKeysym(std::string(1, upper ? c + 32 : c).c_str());
    Key(x, sym, upper);
    if (delayMs > 0) {
      XSync(x, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
  }
}

void Click(Display* x, int px, int py) {
  XTestFakeMotionEvent(x, -1, px, py, 0);
  XTestFakeButtonEvent(x, 1, True, 0);
  XTestFakeButtonEvent(x, 1, False, 0);
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Until the file is larger than `than` and past the header; false after 20 s.
bool AwaitGrowth(const char* file, long than, Clock::time_point& when) {
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    const long size = SizeOf(file);
    if (size > kHeader && size != than) {
      when = Clock::now();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s typed|pasted|next X Y TITLE WAV [NEXT_TITLE]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const int px = std::atoi(argv[2]), py = std::atoi(argv[3]);
  const std::string title = argv[4];
  const char* wav = argv[5];
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return 1;
  Clock::time_point pointer, enter, sound;
  if (mode == "pasted") {
    XTestFakeMotionEvent(x, -1, 1, 1, 0);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pointer = Clock::now();
    Click(x, px, py);
    Type(x, title, 0);
    enter = Clock::now();
    Key(x, XK_Return, false);
    XSync(x, False);
  } else {
    Click(x, px, py);
    XSync(x, False);
    Type(x, title, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    enter = Clock::now();
    Key(x, XK_Return, false);
    XSync(x, False);
  }
  if (!AwaitGrowth(wav, -1, sound)) {
    std::fprintf(stderr, "no sound within 20 s\n");
    return 1;
  }
  if (mode == "next" && argc > 6) {
    long settled = SizeOf(wav);
    for (;;) {  // the file output plays faster than time: over once it stops growing
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const long now = SizeOf(wav);
      if (now == settled) break;
      settled = now;
    }
    Click(x, px, py);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), True, 0);
    Key(x, XK_a, false);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_Control_L), False, 0);
    XSync(x, False);
    Type(x, argv[6], 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    enter = Clock::now();
    Key(x, XK_Return, false);
    XSync(x, False);
    if (!AwaitGrowth(wav, settled, sound)) {
      std::fprintf(stderr, "no next sound within 20 s\n");
      return 1;
    }
  }
  std::printf("enter %.1f\n", Ms(enter, sound));
  if (mode == "pasted") std::printf("pointer %.1f\n", Ms(pointer, sound));
  XCloseDisplay(x);
}
