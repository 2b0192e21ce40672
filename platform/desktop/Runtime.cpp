// The desktop session: Qt application, the message loop, the screen, message boxes,
// the environment, single instance and the ways the program ends.
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Backend.h"
#include "platform/Form.h"
#include "platform/Runtime.h"
#include "platform/desktop/Activity.h"
#include "platform/desktop/CommandLine.h"
#include "platform/desktop/DesktopRules.h"
#include "platform/desktop/Diagnostics.h"
#include "platform/desktop/Instance.h"
#include "platform/desktop/Qt.h"

extern char** environ;

namespace platform {

namespace {
int gArgc = 1;
std::unique_ptr<QApplication> gApp;
Form* gMainForm = nullptr;
bool gMainFormClosed = false;
desktop::FileLock gInstanceLock;
desktop::ShowListener gShowListener;
std::function<void()> gShowHandler;
int gSignalPipe[2] = {-1, -1};
QSocketNotifier* gSignalNotifier = nullptr;

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(gSignalPipe[1], &byte, 1);
}

// The end of the session or a kill request closes the main window like any outside close.
void WatchSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
  gSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, gApp.get());
  QObject::connect(gSignalNotifier, &QSocketNotifier::activated, [] {
    char byte = 0;
    [[maybe_unused]] auto n = ::read(gSignalPipe[0], &byte, 1);
    if (gMainForm == nullptr || !gMainForm->Loaded() || backend::Access::RequestClose(*gMainForm))
      QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

QScreen* PrimaryScreen() {
  return QGuiApplication::primaryScreen();
}

double TwipsPerPixel() {
  const QScreen* screen = PrimaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  return dpi > 0 ? 1440.0 / dpi : 15.0;
}

// Help, the version and wrong usage end here, before any display is opened.
void ReadCommandLine(int argc, char** argv, bool& platformArgument) {
  const desktop::CommandLine line = desktop::ReadCommandLine(argc, argv);
  switch (line.action) {
    case desktop::CommandLine::Action::Help:
    case desktop::CommandLine::Action::Version:
      std::fputs(line.text.c_str(), stdout);
      std::exit(0);
    case desktop::CommandLine::Action::Refuse:
      std::fputs(line.text.c_str(), stderr);
      std::exit(desktop::kUsageExitCode);
    case desktop::CommandLine::Action::Run:
      break;
  }
  if (line.verbose) desktop::TraceEverything();
  platformArgument = line.platformArgument;
}

// Sound libraries the player may load speak to stderr on their own (PipeWire's client warns
// of every missing configuration file); they keep quiet unless the player's diagnostics are on
// or the user set their level.
void QuietSoundLibraries() {
  if (!desktop::Tracing("player")) ::setenv("PIPEWIRE_DEBUG", "0", 0);
}

// The widget needs the global pointer, its own placement and staying on top: on a Wayland
// desktop it runs through XWayland unless the user chose otherwise.
void ChoosePlatform(bool platformArgument) {
  desktop::SessionKind session;
  session.xdgSessionType = std::getenv("XDG_SESSION_TYPE");
  session.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  session.display = std::getenv("DISPLAY");
  session.qtQpaPlatform = std::getenv("QT_QPA_PLATFORM");
  session.platformArgument = platformArgument;
  if (!desktop::UseXWayland(session)) return;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  Trace("session", "Wayland session: running on X11 through XWayland");
}
}  // namespace

Session::Session(int argc, char** argv) {
  bool platformArgument = false;
  ReadCommandLine(argc, argv, platformArgument);
  QuietSoundLibraries();
  ChoosePlatform(platformArgument);
  gArgc = argc;
  gApp = std::make_unique<QApplication>(gArgc, argv);
  Trace("session", "window system: " + QGuiApplication::platformName().toStdString());
  QApplication::setApplicationName("Vindaro");
  // Desktops, portals and sound mixers find the name and icon through vindaro.desktop. The
  // display name stays unset: it already reads "Vindaro" from the application name, and Qt
  // would add a set one to every window title, which must stay exactly as the window says.
  QGuiApplication::setDesktopFileName("vindaro");
  QApplication::setQuitOnLastWindowClosed(false);
  desktop::SetUpAccessibilityAndLanguage(*gApp);
  WatchSignals();
}

Session::~Session() {
  desktop::StopWatchingPointer();
  gShowListener.Close();
  gInstanceLock.Remove();
  gApp.reset();
}

int Session::Run(Form& mainForm) {
  gMainForm = &mainForm;
  if (!gMainFormClosed && mainForm.Loaded()) QApplication::exec();
  gMainForm = nullptr;
  return 0;
}

namespace backend {
void MainFormClosed(Form& form) {
  if (&form != gMainForm) return;
  gMainFormClosed = true;
  QCoreApplication::quit();
}
}  // namespace backend

double Screen::Width() {
  const QScreen* screen = PrimaryScreen();
  return (screen ? screen->geometry().width() : 0) * TwipsPerPixel();
}
double Screen::Height() {
  const QScreen* screen = PrimaryScreen();
  return (screen ? screen->geometry().height() : 0) * TwipsPerPixel();
}
double Screen::TwipsPerPixelX() {
  return TwipsPerPixel();
}
double Screen::TwipsPerPixelY() {
  return TwipsPerPixel();
}

namespace {
int gMousePointer = vbDefault;
}

void Screen::SetMousePointer(int pointer) {
  const bool wasBusy = gMousePointer == vbHourglass;
  gMousePointer = pointer;
  const bool busy = pointer == vbHourglass;
  if (busy == wasBusy) return;
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
  // What follows holds the event loop (a search's fetch): the X server must see it now.
  if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
    xcb_flush(x11->connection());
}
int Screen::MousePointer() {
  return gMousePointer;
}

void DoEvents() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool PrevInstance() {
  static const bool other = [] {
    const auto folder = desktop::RuntimeFolder();
    // Without a private place for the lock there is no telling: run.
    if (folder.empty()) {
      Trace("instance", "no private runtime folder: running without the single-instance test");
      return false;
    }
    const auto claim = gInstanceLock.Take(folder / "instance.lock");
    if (claim == desktop::FileLock::Result::Taken && !gShowListener.Listen(folder, [] {
          // Nothing to show once the widget has gone.
          if (!gMainFormClosed && gShowHandler) gShowHandler();
        }))
      Trace("instance", "cannot listen for later starts in " + folder.string());
    return claim == desktop::FileLock::Result::Busy;
  }();
  return other;
}

void AskRunningInstanceToShow() {
  const auto folder = desktop::RuntimeFolder();
  if (folder.empty()) return;
  using Result = desktop::AskResult;
  switch (desktop::AskToShow(folder, std::chrono::seconds(1))) {
    case Result::Asked:
      Trace("instance", "asked the running instance to show itself");
      break;
    case Result::NoAnswer:
      Trace("instance", "the running instance did not answer");
      break;
    case Result::Refused:
      Trace("instance", "the socket in " + folder.string() + " is not this user's: not used");
      break;
    case Result::Failed:
      Trace("instance", "could not reach the running instance");
      break;
  }
}

void WhenAskedToShow(std::function<void()> handler) {
  gShowHandler = std::move(handler);
}

void EndProgram() {
  std::fflush(nullptr);
  gShowListener.Close();
  gInstanceLock.Remove();
  ::_exit(0);
}

bool ProgramEnded() {
  return false;
}

namespace backend {

// A prompt that fits on the screen however long it came: cut after a few thousand characters,
// and long runs without a blank given places to wrap.
static QString BoundedPrompt(const std::string& prompt) {
  constexpr qsizetype kMost = 2000;
  constexpr qsizetype kLongestRun = 40;
  QString text = QString::fromStdString(prompt);
  if (text.size() > kMost) text = text.left(kMost) + QChar(0x2026);
  QString out;
  out.reserve(text.size() + text.size() / kLongestRun);
  qsizetype run = 0;
  for (const QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > kLongestRun) {
      out += QChar(0x200B);  // zero-width space: a place to break the line
      run = 1;
    }
    out += c;
  }
  return out;
}

int ShowMessageBox(const std::string& prompt, int buttons, const std::string& title) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  if ((buttons & 0x70) == vbCritical) icon = QMessageBox::Critical;
  if ((buttons & 0x70) == vbInformation) icon = QMessageBox::Information;
  QMessageBox box(icon, QString::fromStdString(title), BoundedPrompt(prompt), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // the prompt may come from a file or the network
  if (auto* label = box.findChild<QLabel*>("qt_msgbox_label")) label->setWordWrap(true);
  box.exec();
  return vbOK;
}

std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

std::string ConfigFolder() {
  const passwd* account = ::getpwuid(::getuid());
  const std::string folder =
      desktop::ConfigFolderFor(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"),
                               account != nullptr ? account->pw_dir : nullptr);
  // A fresh account may have none yet; the program makes only its own folder inside it, as
  // "appdata" always exists where it comes from. Made private, as the base directory rules say.
  std::error_code ec;
  if (!std::filesystem::exists(folder, ec)) {
    std::filesystem::create_directories(folder, ec);
    if (!ec) ::chmod(folder.c_str(), 0700);
  }
  return folder;
}

std::string OwnProgramPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string{} : path.string();
}

}  // namespace backend
}  // namespace platform
