/*
 * Runs Xvfb and, when asked, openbox as child processes, and answers questions about the display
 * by running xprop, xdotool and xwininfo and parsing what they print. The constructor leaves the
 * display name empty when Xvfb does not announce itself, so Ok() has to be checked before the
 * display is used. The name then goes to each tool as DISPLAY, and window ids travel as decimal
 * text, so results from different tools can be compared.
 */
#include "tests/support/XServer.h"

#include <sstream>
#include <thread>

namespace testsupport {

XServer::XServer() {
  // Xvfb picks a free display and writes its number once it accepts clients.
  std::string number;
  xvfb_ = StartAnnounced(
      [](int fd) {
        return std::vector<std::string>{
            "Xvfb",    "-displayfd", std::to_string(fd), "-noreset", "-nolisten", "tcp",
            "-screen", "0",          "1280x1024x24",     "-dpi",     "96"};
      },
      number, std::chrono::seconds(10));
  if (!number.empty()) display_ = ":" + number;
}

XServer::~XServer() {
  // The window manager is a client of the server and goes before it.
  wm_.Kill();
  xvfb_.Kill();
}

bool XServer::StartWindowManager() {
  wm_ = Process::Start({"openbox", "--sm-disable"}, {{"DISPLAY", display_}});
  // openbox announces itself by owning the WM selection; give it a moment to do so.
  for (int i = 0; i < 100; ++i) {
    // A hundred tries 50 ms apart give openbox at least five seconds before this gives up.
    const auto out = Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", display_}});
    if (out.out.find("window id") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

namespace {
// The window ids xdotool's search prints, one a line.
std::vector<std::string> SearchWindows(const std::string& display, const std::string& by,
                                       const std::string& pattern) {
  // xdotool takes the pattern as a regular expression: the anchors demand a whole match, but a dot
  // in a title still matches any character.
  const auto out =
      Run({"xdotool", "search", "--onlyvisible", by, "^" + pattern + "$"}, {{"DISPLAY", display}});
  std::vector<std::string> ids;
  std::istringstream lines(out.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}
}  // namespace

std::vector<std::string> XServer::VisibleWindows(const std::string& title) const {
  return SearchWindows(display_, "--name", title);
}

std::vector<std::string> XServer::VisibleWindowsOfClass(const std::string& name) const {
  return SearchWindows(display_, "--class", name);
}

std::string XServer::WaitForWindow(const std::string& title,
                                   std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto ids = VisibleWindows(title);
    // Two windows with the same title keep it waiting, as does none; a zero timeout returns empty
    // without a search.
    if (ids.size() == 1) return ids.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

XServer::Geometry XServer::GeometryOf(const std::string& window) const {
  // xwininfo's absolute place is the window's own, also inside a window manager's frame
  // (xdotool's is off by the frame there).
  const auto out = Run({"xwininfo", "-id", window}, {{"DISPLAY", display_}});
  // A field whose line is not printed stays 0, so a window that is gone reads as all zeros.
  Geometry g;
  std::istringstream lines(out.out);
  const auto valueAfter = [](const std::string& line, const std::string& key, int& value) {
    const auto at = line.find(key);
    if (at != std::string::npos) value = std::stoi(line.substr(at + key.size()));
  };
  for (std::string line; std::getline(lines, line);) {
    valueAfter(line, "Absolute upper-left X:", g.x);
    valueAfter(line, "Absolute upper-left Y:", g.y);
    valueAfter(line, "  Width:", g.width);
    valueAfter(line, "  Height:", g.height);
  }
  return g;
}

std::vector<std::string> XServer::StackingOrder() const {
  const auto out =
      Run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, {{"DISPLAY", display_}}).out;
  std::vector<std::string> ids;
  const auto hash = out.find('#');
  if (hash == std::string::npos) return ids;
  std::istringstream list(out.substr(hash + 1));
  for (std::string id; std::getline(list, id, ',');) {
    try {
      // xprop prints hexadecimal ids such as 0x1a00003, which becomes 27262979 here; a piece that
      // is no number is skipped.
      ids.push_back(std::to_string(std::stoul(id, nullptr, 16)));
    } catch (const std::exception&) {
    }
  }
  return ids;
}

std::string XServer::FocusedWindow() const {
  auto out = Run({"xdotool", "getwindowfocus"}, {{"DISPLAY", display_}}).out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

}  // namespace testsupport
