// Launch to window mapped, and resident memory at rest: runs each program given on the command
// line in turn (alternating, N rounds) on the X display in DISPLAY, times from the start of the
// process to the MapNotify of its first top-level window, then reads VmRSS after 2 s at rest.
// Usage: launch_bench ROUNDS PROGRAM...   (each PROGRAM one path; the widget's env is inherited)
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long RssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Milliseconds to the first map of a top-level window, or -1.
double Launch(Display* x, const char* program, long& rss) {
  XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
  XSync(x, True);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl(program, program, nullptr);
    _exit(127);
  }
  double ms = -1;
  while (Clock::now() - start < std::chrono::seconds(20)) {
    if (XPending(x) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    XEvent e;
    XNextEvent(x, &e);
    if (e.type == MapNotify) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      break;
    }
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  rss = RssKiB(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  XSelectInput(x, DefaultRootWindow(x), NoEventMask);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS PROGRAM...\n", argv[0]);
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) return 1;
  const int rounds = std::stoi(argv[1]);
  const int programs = argc - 2;
  std::vector<std::vector<double>> times(programs), rss(programs);
  for (int r = 0; r < rounds; ++r)
    for (int p = 0; p < programs; ++p) {
      long kib = 0;
      times[p].push_back(Launch(x, argv[2 + p], kib));
      rss[p].push_back(static_cast<double>(kib));
    }
  for (int p = 0; p < programs; ++p)
    std::printf("%-40s launch->mapped median %.1f ms   VmRSS at rest median %.0f KiB\n",
                argv[2 + p], Median(times[p]), Median(rss[p]));
  XCloseDisplay(x);
}
